// Connecting a call: the sound devices open on a worker while the window
// says so, an answer that comes too late finds the call gone, and each
// failure says what happened.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/clock.h"
#include "platform/udp_exclusive.h"
#include "tests/media/call_fixture.h"

using Records = std::vector<std::pair<std::string, bool>>;
using Actions = std::vector<std::string>;

namespace {

// Devices whose opening waits until the test lets it go, as a sound server
// that does not answer would.
struct HeldOpener {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    bool waiting = false;

    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
    bool opening() {
        std::lock_guard lock(mu);
        return waiting;
    }
    std::unique_ptr<CallAudioDevices> open() {
        std::unique_lock lock(mu);
        waiting = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        waiting = false;
        return silentCallDevices();
    }
    bool waitOpening() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return waiting; });
    }
};

class CallConnectTest : public PrivateCallTest {
  protected:
    void SetUp() override {
        PrivateCallTest::SetUp();
        if (IsSkipped()) return;
        call.openAudioDevices = [this] { return held.open(); };
    }
    void TearDown() override {
        held.release();
        PrivateCallTest::TearDown();
    }
    HeldOpener held;
};

}  // namespace

TEST_F(CallConnectTest, AcceptingReturnsAtOnceAndAnswersOnceTheDevicesAreOpen) {
    handleCallSignalUi(signal("invite"));
    acceptCall();
    ASSERT_TRUE(held.waitOpening());  // the window thread is back while the server stalls
    EXPECT_EQ(call.state, CallState::RingingIn);
    EXPECT_TRUE(call.connecting);
    EXPECT_EQ(call.status, "正在连接…");
    EXPECT_EQ(updates, 1);
    acceptCall();  // a second press opens nothing more
    waitCallSignalsSent();
    EXPECT_TRUE(peer.lines().empty());  // no accept before the call can be heard
    held.release();
    ASSERT_TRUE(settled(CallState::InCall));
    EXPECT_TRUE(callAudioRunning());
    EXPECT_EQ(actions(peer.waitFor(1)), (Actions{"accept"}));
}

TEST_F(CallConnectTest, TheCallerConnectsOnAcceptTheSameWay) {
    callPeer();
    peer.waitFor(1);
    handleCallSignalUi(signal("accept"));
    ASSERT_TRUE(held.waitOpening());
    EXPECT_EQ(call.state, CallState::CallingOut);
    EXPECT_EQ(call.status, "正在连接…");
    handleCallSignalUi(signal("accept"));  // a repeat while connecting
    held.release();
    ASSERT_TRUE(settled(CallState::InCall));
    EXPECT_EQ(actions(peer.lines()), (Actions{"invite"}));
}

// Ended while its devices open: the opening that comes after finds no call.
TEST_F(CallConnectTest, AnOpeningThatOutlivesItsCallIsDropped) {
    struct Case {
        const char* name;
        bool outgoing;
        std::function<void()> end;
        Records records;
    } cases[] = {
        {"callee rejects", false, [] { rejectCall(); }, {{"已拒绝语音通话", false}}},
        {"caller hangs up", true, [] { hangupCall(); }, {{"已取消语音通话", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discardAll();
        {
            std::lock_guard lock(held.mu);
            held.released = false;
        }
        if (c.outgoing) {
            callPeer();
            handleCallSignalUi(signal("accept"));
        } else {
            handleCallSignalUi(signal("invite"));
            acceptCall();
        }
        ASSERT_TRUE(held.waitOpening());
        c.end();
        held.release();
        waitCallAudioStopped();
        testApp().processEvents();  // the opening's report has run
        EXPECT_EQ(call.state, CallState::Idle);
        EXPECT_FALSE(callAudioRunning());
        EXPECT_EQ(records(), c.records);
        endCall("", "");
        waitCallSignalsSent();
        call.endedCid.clear();
    }
}

TEST_F(CallConnectTest, ABusyAudioPortIsNamed) {
    const int taken = openUdpExclusive(kCallAudioPort);
    ASSERT_NE(taken, kInvalidSock);
    handleCallSignalUi(signal("invite"));
    acceptCall();
    EXPECT_TRUE(settled(CallState::Idle));
    closeSock(taken);
    EXPECT_EQ(statusTexts().toast, "语音端口被占用，通话失败");
    EXPECT_EQ(records(), (Records{{"语音通话失败", false}}));
    EXPECT_EQ(actions(peer.waitFor(3)), (Actions{"reject", "reject", "reject"}));
}

// The caller hung up because its own audio failed as it connected: the
// callee never heard it, and its record says the call did not take place.
TEST_F(CallConnectTest, APeerWhoseAudioNeverCameLeavesNoCallLength) {
    held.release();
    for (const bool heard : {false, true}) {
        SCOPED_TRACE(heard ? "heard" : "never heard");
        discardAll();
        call.endedCid.clear();
        handleCallSignalUi(signal("invite"));
        acceptCall();
        ASSERT_TRUE(settled(CallState::InCall));
        if (heard) ++call.counters.audioRecv;
        handleCallSignalUi(signal("hangup"));
        EXPECT_EQ(call.state, CallState::Idle);
        if (heard) {
            EXPECT_EQ(records(), (Records{{"语音通话 00:00", false}}));
            EXPECT_EQ(statusTexts().toast, "通话已结束");
        } else {
            EXPECT_EQ(records(), (Records{{"语音通话未接通", false}}));
            EXPECT_EQ(statusTexts().toast, "对方未能接通，通话已结束");
        }
        waitCallSignalsSent();
        waitCallAudioStopped();
    }
}
