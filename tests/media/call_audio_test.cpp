// The audio stream with devices of the test's own: what goes out, what is
// played, and from whom datagrams are taken.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/clock.h"
#include "media/call_audio.h"
#include "media/call_state.h"
#include "platform/socket.h"
#include "tests/media/private_net.h"

namespace {

// Microphone blocks handed out on request; every played block kept.
struct FakeDevices {
    // Guards all the fields below. The stream calls the read and write functions while the test
    // thread looks at the same fields, so the tests take it too.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> mic;
    std::vector<std::string> played;
    // While true, a write blocks after it has been counted and before its block is kept, which
    // lets a test fill the queue behind it.
    bool holdSpeaker = false;
    int writesStarted = 0;

    // The functions capture `this`, so this object must outlive the stream; TearDown waits for the
    // stream to stop before the fixture goes away.
    std::unique_ptr<CallAudioDevices> open() {
        auto d = std::make_unique<CallAudioDevices>();
        d->read = [this](char* b, size_t n) {
            std::unique_lock lock(mu);
            // With no block queued within 20 ms the read hands out zeros, so the stream keeps
            // sending even when the test says nothing.
            cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !mic.empty(); });
            if (mic.empty()) {
                std::memset(b, 0, n);
            } else {
                std::memcpy(b, mic.front().data(), n);
                mic.pop_front();
            }
            return static_cast<long>(n);
        };
        d->write = [this](const char* b, size_t n) {
            std::unique_lock lock(mu);
            // Counted before the wait, so a test can tell that a block has reached the speaker
            // although it is still held there.
            ++writesStarted;
            cv.notify_all();
            cv.wait(lock, [&] { return !holdSpeaker; });
            played.emplace_back(b, n);
            cv.notify_all();
            return static_cast<long>(n);
        };
        return d;
    }
    // The predicate runs with `mu` held: it may read the fields directly but must not lock `mu`
    // itself. Returns false if it does not hold within 5 s.
    template <typename Pred>
    bool waitUntil(Pred pred) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(5), pred);
    }
};

class CallAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!enterPrivateNetwork()) GTEST_SKIP() << "needs a network stack of its own (root)";
        call.reset();
        call.openAudioDevices = [this] { return devices.open(); };
        bool bound = false;
        // Port 0 lets the system pick a free one; boundPort(peer) then tells the stream where to
        // send.
        peer = openUdp(0, &bound);
        ASSERT_TRUE(bound);
        CallAudioOpening opened = openCallAudio(call.openAudioDevices);
        ASSERT_EQ(opened.failure, CallAudioFailure::None);
        startCallAudio(std::move(opened), {"127.0.0.1", boundPort(peer)}, call.openAudioDevices,
                       [](CallDeviceNews) {});
        ASSERT_TRUE(callAudioRunning());
    }
    void TearDown() override {
        {
            // A write held in its wait would keep the stream from stopping, so the speaker is let
            // go first. The scope ends before the stop because the woken write needs `mu`.
            std::lock_guard lock(devices.mu);
            devices.holdSpeaker = false;
            devices.cv.notify_all();
        }
        stopCallAudio();
        waitCallAudioStopped();
        closeSock(peer);
        call.openAudioDevices = [] { return std::unique_ptr<CallAudioDevices>(); };
    }
    void speak(const std::vector<int16_t>& samples) {
        std::lock_guard lock(devices.mu);
        // 640 bytes are 320 samples of 16 bits, so `samples` must hold at least 320.
        devices.mic.emplace_back(reinterpret_cast<const char*>(samples.data()), 640);
        devices.cv.notify_all();
    }
    // The next datagram from the stream whose first sample is not zero.
    std::string nextSound() {
        std::string d, from;
        // The zeros of an idle microphone are skipped: one non-zero byte among the first two makes
        // the first sample non-zero. When the tries run out, the empty result fails the caller's
        // size check.
        for (int i = 0; i < 200; ++i)
            if (recvDatagram(peer, d, from, 2048, 50) == 1 && d.size() >= 2 && (d[0] || d[1]))
                return d;
        return {};
    }
    void sendToStream(const std::string& bytes) {
        sendDatagram(peer, "127.0.0.1", kCallAudioPort, bytes);
    }

    CallSession& call = callSession();
    FakeDevices devices;
    int peer = kInvalidSock;
};

}  // namespace

TEST_F(CallAudioTest, SendsLimitedBlocksAndZerosWhileMuted) {
    std::vector<int16_t> block(320, 1000);
    speak(block);
    const std::string d = nextSound();
    ASSERT_EQ(d.size(), 640u);
    int16_t first;
    std::memcpy(&first, d.data(), 2);
    EXPECT_EQ(first, softLimit(1000));

    call.muted = true;
    speak(block);
    // Muted blocks keep flowing, all zero.
    std::string z, from;
    int zeros = 0;
    for (int i = 0; i < 100 && zeros < 5; ++i)
        if (recvDatagram(peer, z, from, 2048, 50) == 1 && z == std::string(640, 0)) ++zeros;
    EXPECT_EQ(zeros, 5);
    call.muted = false;
}

TEST_F(CallAudioTest, PlaysWholeSamplesOfAtMostOneBlock) {
    call.lastMediaTick = 0;
    sendToStream("");  // counts as the peer being there, plays nothing
    // 700 bytes are cut to 640, and 3 bytes to 2, since half a sample cannot be played.
    sendToStream(std::string(700, 'a'));
    sendToStream(std::string(3, 'b'));
    ASSERT_TRUE(devices.waitUntil([&] { return devices.played.size() >= 2; }));
    EXPECT_GT(call.lastMediaTick.load(), 0);
    std::lock_guard lock(devices.mu);
    EXPECT_EQ(devices.played[0], std::string(640, 'a'));
    EXPECT_EQ(devices.played[1], std::string(2, 'b'));
}

TEST_F(CallAudioTest, AFullQueueDropsTheOldestBlock) {
    {
        std::lock_guard lock(devices.mu);
        devices.holdSpeaker = true;
    }
    sendToStream(std::string(640, 'A'));
    // 'A' must already be at the speaker, or it would take a place in the queue and be the oldest
    // block there.
    ASSERT_TRUE(devices.waitUntil([&] { return devices.writesStarted == 1; }));
    for (char c = 'B'; c <= 'J'; ++c) sendToStream(std::string(640, c));  // 9 while one plays
    // Let the receiver take them all before the speaker moves on.
    const int64_t until = tickMs() + 300;
    while (tickMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard lock(devices.mu);
        devices.holdSpeaker = false;
        devices.cv.notify_all();
    }
    ASSERT_TRUE(devices.waitUntil([&] { return devices.played.size() >= 9; }));
    std::string order;
    std::lock_guard lock(devices.mu);
    for (const std::string& b : devices.played) order += b[0];
    // Nine blocks arrive behind 'A' and only 'B' is lost, so eight wait at most: 'J' pushes out
    // 'B'.
    EXPECT_EQ(order, "ACDEFGHIJ");
}

TEST_F(CallAudioTest, IgnoresDatagramsFromOtherAddresses) {
    // 127.0.0.2 is another loopback address of the same stack.
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    // Sent ahead of the peer's block, so if it were taken, 'x' would be played before 'y'.
    sendDatagram(stranger, "127.0.0.1", kCallAudioPort, std::string(640, 'x'));
    sendToStream(std::string(640, 'y'));
    ASSERT_TRUE(devices.waitUntil([&] { return !devices.played.empty(); }));
    std::lock_guard lock(devices.mu);
    EXPECT_EQ(devices.played.size(), 1u);
    EXPECT_EQ(devices.played[0][0], 'y');
    closeSock(stranger);
}
