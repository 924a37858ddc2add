// Connected calls between lab nodes, each with a private PulseAudio server
// and the synthetic camera: sound both ways, mute, the endings of a running
// call, the busy refusal during a call, and video frames with their chunks.
#include <gtest/gtest.h>

#include "media/video_chunks.h"
#include "platform/image.h"
#include "platform/socket.h"
#include "tests/lab/call_lab.h"
#include "tests/support/pulse_server.h"

using namespace std::chrono_literals;
using Records = std::vector<std::pair<std::string, std::string>>;

namespace {

// Asks for the call state until `match` accepts it (the counters move only
// inside the node, so there is no event of their own to wait for).
std::optional<Event> pollCall(LabNode& n, const EventPredicate& match,
                              std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const size_t mark = n.eventCount();
        n.send({{"cmd", "callstate"}});
        auto e = n.waitForEvent("call", 5s, mark);
        if (e && match(*e)) return e;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool silentFor(const int16_t* s, size_t n, size_t samples) {
    if (n < samples) return false;
    return rmsLevel(s + n - samples, samples) < 30;
}

}  // namespace

TEST(LabCallMedia, ToneBothWaysSilenceWhileMutedAndRecordsOfTheHangUp) {
    LAB_REQUIRED();
    PulseServer pa, pb;
    if (!pa.ok() || !pb.ok()) GTEST_SKIP() << pa.why() << pb.why();
    Lab lab(2);
    LabNode a(lab, 0, "A", withPulse(callEnv(30000, 5000), pa));
    LabNode b(lab, 1, "B", withPulse(callEnv(30000, 5000), pb));
    ASSERT_TRUE(allOnline({&a, &b}));
    ASSERT_TRUE(pa.feedTone(440));
    ASSERT_TRUE(pb.feedTone(1000));
    const size_t heardA = pa.speakerSamples(), heardB = pb.speakerSamples();
    ASSERT_TRUE(connectCall(a, b, false));

    EXPECT_TRUE(pb.waitForSpeakerTone(440, 500, 15s, heardB));
    EXPECT_TRUE(pa.waitForSpeakerTone(1000, 500, 15s, heardA));

    const size_t mark = a.eventCount();
    a.send({{"cmd", "mute"}});
    auto muted = a.waitFor(
        [](const Event& e) { return e.view("event") == "call" && e.view("muted") == "1"; }, 5s,
        mark);
    ASSERT_TRUE(muted);
    EXPECT_EQ(muted->get("buttons"), "128,129");
    const size_t afterMute = pb.speakerSamples();
    EXPECT_TRUE(pb.waitForSpeaker(
        [](const int16_t* s, size_t n) { return silentFor(s, n, 8000); }, 15s, afterMute));
    // Muted, the datagrams keep coming, so the call stays up.
    auto running = pollCall(b, [](const Event& e) { return e.getInt("audioRecv") > 100; });
    ASSERT_TRUE(running);
    EXPECT_EQ(running->get("state"), "3");

    const size_t ma = a.eventCount(), mb = b.eventCount();
    a.send({{"cmd", "hangup"}});
    auto endA = waitCallState(a, 0, ma);
    ASSERT_TRUE(endA);
    EXPECT_GT(endA->getInt("audioSent"), 0);
    EXPECT_GT(endA->getInt("audioRecv"), 0);
    ASSERT_TRUE(waitToast(a, "通话已结束", ma));
    ASSERT_TRUE(waitToast(b, "通话已结束", mb));
    for (auto [n, peer] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        Records r = callRecords(*n, peer->cid());
        ASSERT_EQ(r.size(), 1u) << n->ip();
        EXPECT_EQ(r[0].first.rfind("语音通话 00:", 0), 0u) << r[0].first;
        EXPECT_EQ(r[0].second, n->cid());
    }
}

TEST(LabCallMedia, BusyDuringACallAndTheMediaTimeOutOnBothSides) {
    LAB_REQUIRED();
    PulseServer pa, pb;
    if (!pa.ok() || !pb.ok()) GTEST_SKIP() << pa.why() << pb.why();
    Lab lab(3);
    LabNode a(lab, 0, "A", withPulse(callEnv(30000, 1500), pa));
    LabNode b(lab, 1, "B", withPulse(callEnv(30000, 1500), pb));
    LabNode c(lab, 2, "C", callEnv(30000, 1500));
    ASSERT_TRUE(allOnline({&a, &b, &c}));
    ASSERT_TRUE(connectCall(a, b, false));

    c.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitToast(c, "对方已拒绝通话"));
    EXPECT_EQ(callRecords(b, c.cid()), (Records{{"未接听语音通话", c.cid()}}));
    auto still = pollCall(b, [](const Event&) { return true; });
    ASSERT_TRUE(still);
    EXPECT_EQ(still->get("state"), "3");
    EXPECT_EQ(still->get("peer"), "A");

    // The link stops carrying call media: both sides give up on their own.
    const size_t ma = a.eventCount(), mb = b.eventCount();
    const std::string drop =
        "nft add table ip cut && nft add chain ip cut out '{ type filter hook output priority 0; }'"
        " && nft add rule ip cut out udp dport 38767-38768 drop";
    for (int host : {0, 1}) ASSERT_EQ(lab.run(host, drop), 0);
    ASSERT_TRUE(waitToast(a, "对方已挂断/连接已断开", ma));
    ASSERT_TRUE(waitToast(b, "对方已挂断/连接已断开", mb));
    for (auto [n, peer] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        Records r = callRecords(*n, peer->cid());
        ASSERT_EQ(r.size(), 1u) << n->ip();
        EXPECT_EQ(r[0].first.rfind("语音通话 00:0", 0), 0u) << r[0].first;
    }
}

TEST(LabCallMedia, VideoFramesCameraOffAndChunksFromThePeer) {
    LAB_REQUIRED();
    PulseServer pa, pb;
    if (!pa.ok() || !pb.ok()) GTEST_SKIP() << pa.why() << pb.why();
    Lab lab(2);
    // A has no camera, so every video datagram B gets from A's address is the test's.
    LabNode a(lab, 0, "A", withPulse(callEnv(30000, 5000, "none"), pa));
    LabNode b(lab, 1, "B", withPulse(callEnv(30000, 5000, "test2"), pb));
    ASSERT_TRUE(allOnline({&a, &b}));
    ASSERT_TRUE(connectCall(a, b, true));

    // B's synthetic camera reaches A.
    auto frames = pollCall(a, [](const Event& e) { return e.getInt("framesRecv") >= 5; });
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->get("video"), "1");
    EXPECT_EQ(frames->get("remoteCamOff"), "0");
    auto atB = pollCall(b, [](const Event& e) { return e.get("cameras") == "2"; });
    ASSERT_TRUE(atB);
    EXPECT_EQ(atB->get("buttons"), "128,129,130,131");

    size_t mark = b.eventCount();
    b.send({{"cmd", "switchcam"}});
    EXPECT_TRUE(waitToast(b, "已切换到测试摄像头 2", mark));

    b.send({{"cmd", "camera"}});
    EXPECT_TRUE(pollCall(a, [](const Event& e) { return e.get("remoteCamOff") == "1"; }));
    b.send({{"cmd", "camera"}});
    EXPECT_TRUE(pollCall(a, [](const Event& e) { return e.get("remoteCamOff") == "0"; }));

    // Chunks made by hand, from A's address: a 3,000-byte picture, a late
    // chunk of an older frame, a chunk whose count differs from its frame's.
    Bitmap pic = newBitmap(64, 48);
    pic.fill(Qt::blue);
    std::string jpeg = jpegToMemory(pic, 75);
    ASSERT_LT(jpeg.size(), 3000u);
    jpeg.resize(3000, '\0');  // bytes after the end marker are ignored by the decoder
    const auto f10 = chunkFrame(10, jpeg);
    ASSERT_EQ(f10.size(), 3u);
    EXPECT_EQ(f10[2].size(), 12u + 624u);
    const auto f9 = chunkFrame(9, jpeg), f11 = chunkFrame(11, jpeg);
    std::string bigger = f11[1];
    bigger[11] = 5;  // count 5 instead of 3
    bigger[9] = 4;   // and an index no slot of frame 11 has
    ASSERT_TRUE(lab.inHost(0, [&] {
        bool bound = false;
        int s = openUdp(0, &bound);
        for (const std::string& d : {f10[0], f9[1], f10[1], f10[2], f11[0], bigger, f11[1], f11[2]})
            sendDatagram(s, b.ip(), 38768, d);
        closeSock(s);
    }));
    auto got = pollCall(b, [](const Event& e) {
        return e.getInt("framesRecv") >= 2 && e.getInt("chunksLate") >= 1 &&
               e.getInt("chunksBad") >= 1;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get("framesRecv"), "2");
    EXPECT_EQ(got->get("chunksLate"), "1");
    EXPECT_EQ(got->get("chunksBad"), "1");

    mark = a.eventCount();
    a.send({{"cmd", "hangup"}});
    auto end = waitCallState(a, 0, mark);
    ASSERT_TRUE(end);
    EXPECT_GE(end->getInt("framesRecv"), 5);
}
