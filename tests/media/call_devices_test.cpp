// Sound devices that fail in the middle of a call: the user hears of it at
// once, the defaults are reopened, and a call whose devices stay gone ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "media/call_pulse_devices.h"
#include "media/call_timer.h"
#include "tests/media/call_fixture.h"
#include "tests/support/pulse_server.h"

using Records = std::vector<std::pair<std::string, bool>>;
using Actions = std::vector<std::string>;

namespace {

// Devices that can be broken from the test; every opening is counted and
// can be refused.
struct BreakableDevices {
    std::atomic<bool> broken{false};
    std::atomic<bool> refuse{false};
    std::atomic<int> opened{0};

    std::unique_ptr<CallAudioDevices> open() {
        if (refuse) return nullptr;
        ++opened;
        broken = false;
        auto d = std::make_unique<CallAudioDevices>();
        d->read = [this](char* b, size_t n) -> long {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (broken) return -1;
            std::fill(b, b + n, 0);
            return static_cast<long>(n);
        };
        d->write = [this](const char*, size_t n) -> long {
            return broken ? -1 : static_cast<long>(n);
        };
        return d;
    }
};

class CallDevicesTest : public PrivateCallTest {
  protected:
    void SetUp() override {
        // Read once by the first reopening: keeps the give-up case short.
        setenv("PARLORA_CALL_DEVICE_RETRY_MS", "400", 1);
        PrivateCallTest::SetUp();
        if (IsSkipped()) return;
        call.openAudioDevices = [this] { return devices.open(); };
    }
    void answerCall() {
        handleCallSignalUi(signal("invite"));
        acceptCall();
        ASSERT_TRUE(settled(CallState::InCall));
    }
    BreakableDevices devices;
};

}  // namespace

TEST_F(CallDevicesTest, AFailedDeviceIsReportedAndReopened) {
    answerCall();
    devices.broken = true;
    ASSERT_TRUE(settle([] { return statusTexts().toast == "音频设备已断开" || statusTexts().toast == "音频设备已恢复"; }));
    ASSERT_TRUE(settle([] { return statusTexts().toast == "音频设备已恢复"; }));
    EXPECT_EQ(devices.opened, 2);
    EXPECT_EQ(call.state, CallState::InCall);
    // The microphone is heard again.
    const uint64_t sent = call.counters.audioSent;
    EXPECT_TRUE(settle([&] { return call.counters.audioSent > sent; }));
}

TEST_F(CallDevicesTest, DevicesThatStayGoneEndTheCall) {
    answerCall();
    devices.refuse = true;
    devices.broken = true;
    // Told at once, while the reopening still goes on.
    EXPECT_TRUE(settle([] { return statusTexts().toast == "音频设备已断开"; }));
    EXPECT_EQ(call.state, CallState::InCall);
    ASSERT_TRUE(settled(CallState::Idle));
    EXPECT_EQ(statusTexts().toast, "音频设备已断开，通话已结束");
    EXPECT_EQ(records(), (Records{{"语音通话 00:00", false}}));
    EXPECT_EQ(actions(peer.waitFor(4)), (Actions{"accept", "hangup", "hangup", "hangup"}));
    EXPECT_FALSE(callAudioRunning());
}

// The real thing: the sound server of the call dies, and another one takes
// over as the default.
TEST_F(CallDevicesTest, ASoundServerThatDiesMidCallIsReportedAndReplaced) {
    std::optional<PulseServer> first(std::in_place), second(std::in_place);
    if (!first->ok()) GTEST_SKIP() << first->why();
    ASSERT_TRUE(second->ok()) << second->why();
    first->useInThisProcess();
    call.openAudioDevices = openPulseCallDevices;
    answerCall();
    ASSERT_TRUE(first->feedTone(440));
    ASSERT_TRUE(settle([&] { return call.counters.audioSent > 10; }));
    second->useInThisProcess();
    first.reset();
    ASSERT_TRUE(settle([] { return statusTexts().toast == "音频设备已断开" || statusTexts().toast == "音频设备已恢复"; }));
    ASSERT_TRUE(settle([] { return statusTexts().toast == "音频设备已恢复"; }));
    EXPECT_EQ(call.state, CallState::InCall);
    // The new server's microphone reaches the call.
    ASSERT_TRUE(second->feedTone(440));
    const uint64_t sent = call.counters.audioSent;
    EXPECT_TRUE(settle([&] { return call.counters.audioSent > sent + 10; }));
    endCall("", "");
    waitCallAudioStopped();
    unsetenv("PULSE_SERVER");
}
