// Voice messages between lab nodes, each with a private PulseAudio server:
// the microphone hears a tone, the WAV carries it, and the other node's
// speaker plays it back.
#include <gtest/gtest.h>

#include <thread>

#include "core/files.h"
#include "platform/wav.h"
#include "tests/lab/lab.h"
#include "tests/support/pulse_server.h"

using namespace std::chrono_literals;

namespace {

using Env = std::vector<std::string>;

// The count leaves out the node itself: in a lab of two, each is expected to see 1.
bool seesPeers(LabNode& n, int count) {
    return bool(n.waitFor(
        [&](const Event& e) { return e.view("event") == "users" && e.getInt("count") == count; },
        5s));
}

auto recording(const char* state) {
    return [state](const Event& e) { return e.view("event") == "recording" && e.view("state") == state; };
}

auto toast(const std::string& text) {
    // The text is copied into the predicate, because the string made from a literal argument ends
    // with the caller's expression while a returned lambda may be kept longer.
    return [text](const Event& e) { return e.view("event") == "toast" && e.view("text") == text; };
}

auto voiceMessage() {
    return [](const Event& e) { return e.view("event") == "message" && e.view("kind") == "voice"; };
}

auto playing(const std::string& mid, const char* state) {
    return [mid, state](const Event& e) {
        return e.view("event") == "playing" && e.view("mid") == mid && e.view("state") == state;
    };
}

// Holds the voice button of `conv` for about `ms`, as a user would.
void hold(LabNode& n, const std::string& conv, std::chrono::milliseconds ms) {
    // The mark is taken before the start command, so an earlier press cannot satisfy the wait. The
    // sleep begins once the node reports recording, which keeps the start-up delay out of `ms`. A
    // failed ASSERT_TRUE leaves only this function, not the test that called it.
    const size_t mark = n.eventCount();
    n.send({{"cmd", "record"}, {"action", "start"}, {"conv", conv}});
    ASSERT_TRUE(n.waitFor(recording("1"), 5s, mark));
    std::this_thread::sleep_for(ms);
    n.send({{"cmd", "record"}, {"action", "stop"}});
}

// Reads the file twice: once to locate the sample data, once for the bytes themselves. If either
// read fails the result is empty.
std::vector<int16_t> samplesOf(const std::string& path) {
    const auto wav = readWavFile(path);
    const auto bytes = readFileBytes(path);
    if (!wav || !bytes) return {};
    return samplesFromBytes(bytes->substr(wav->offset, wav->bytes));
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// end the test itself.
#define PULSE_REQUIRED(server) \
    if (!(server).ok()) GTEST_SKIP() << (server).why()

}  // namespace

TEST(LabVoice, ARecordedToneIsSentAndPlaysAtTheOtherSpeaker) {
    LAB_REQUIRED();
    // Declared before the lab and the nodes, so the sound servers are destroyed after the nodes
    // that use them.
    PulseServer pa, pb;
    PULSE_REQUIRED(pa);
    PULSE_REQUIRED(pb);
    ASSERT_TRUE(pa.feedTone(440));
    Lab lab(2);
    LabNode a(lab, 0, "A", Env{pa.env()}), b(lab, 1, "B", Env{pb.env()});
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));

    // Pressed in the public square; released after switching away: it still goes there.
    const size_t mark = a.eventCount();
    a.send({{"cmd", "record"}, {"action", "start"}, {"conv", "public"}});
    ASSERT_TRUE(a.waitFor(recording("1"), 5s, mark));
    a.send({{"cmd", "switch"}, {"conv", b.cid()}});
    std::this_thread::sleep_for(1800ms);
    a.send({{"cmd", "record"}, {"action", "stop"}});
    auto voice = a.waitForEvent("voice", 10s, mark);
    ASSERT_TRUE(voice);
    // About 1.8 s of sound is reported as 2, so the length is rounded and not cut off.
    EXPECT_EQ(voice->get("seconds"), "2");
    const std::string path = voice->get("path");
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the file name is left open.
    EXPECT_EQ(path.rfind(a.root() + "/data/parlora/sent/voice_", 0), 0u) << path;
    EXPECT_EQ(voice->getInt("bytes"), fileSizeOf(path));

    // The canonical header, and the tone in the samples.
    const auto file = readFileBytes(path);
    ASSERT_TRUE(file);
    const uint32_t dataBytes = static_cast<uint32_t>(file->size() - 44);
    EXPECT_EQ(file->substr(0, 44), wavHeader(dataBytes));
    // At 16000 samples of two bytes a second is 32000 bytes, so the data must last more than one
    // second and at most two. A hold of 1.8 s gives about 57600.
    EXPECT_GT(dataBytes, 32000u);
    EXPECT_LE(dataBytes, 64000u);
    const auto samples = samplesOf(path);
    EXPECT_GE(toneMilliseconds(samples.data(), samples.size(), 16000, 440), 1000);

    auto got = b.waitFor(voiceMessage(), 10s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get("conv"), "public");
    // For a voice message the text field carries the length in seconds.
    EXPECT_EQ(got->get("text"), "2");
    EXPECT_EQ(readFileBytes(got->get("filePath")), file);

    // Taken before the play command, so that sound the speaker received earlier does not count
    // towards the tone.
    const size_t heard = pb.speakerSamples();
    const std::string mid = got->get("mid");
    b.send({{"cmd", "play"}, {"mid", mid}});
    EXPECT_TRUE(b.waitFor(playing(mid, "1"), 5s));
    EXPECT_TRUE(pb.waitForSpeakerTone(440, 1000, 10s, heard));
    // A clip that ended by itself is no longer the playing one.
    EXPECT_TRUE(b.waitFor(playing(mid, "0"), 10s));
}

TEST(LabVoice, ShortPressesAreRefusedAndSixTenthsCountAsOneSecond) {
    LAB_REQUIRED();
    PulseServer pa;
    PULSE_REQUIRED(pa);
    ASSERT_TRUE(pa.feedTone(660));
    Lab lab(1);
    LabNode a(lab, 0, "A", Env{pa.env()});
    size_t mark = a.eventCount();
    hold(a, "public", 150ms);
    EXPECT_TRUE(a.waitFor(toast("录音太短，已取消"), 5s, mark));
    EXPECT_TRUE(a.waitFor(recording("0"), 5s, mark));

    mark = a.eventCount();
    hold(a, "public", 750ms);
    auto voice = a.waitForEvent("voice", 10s, mark);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->get("seconds"), "1");
    // The bound is the 44-byte header plus half a second of samples; a hold of 750 ms gives about
    // 24000 bytes, which leaves room for a slow start of the recording.
    EXPECT_GE(voice->getInt("bytes"), 44 + 16000);
    // Goes through the whole event list, so a clip sent by the first, too short press would be
    // noticed here as well.
    for (const auto& e : a.events())
        EXPECT_FALSE(e.view("event") == "voice" && e.getInt("bytes") < 44 + 16000);
}

TEST(LabVoice, TheTimeLimitEndsTheRecordingByItself) {
    LAB_REQUIRED();
    PulseServer pa;
    PULSE_REQUIRED(pa);
    ASSERT_TRUE(pa.feedTone(500));
    Lab lab(1);
    // The limit is shortened for the test; the button stays held past it.
    LabNode a(lab, 0, "A", Env{pa.env(), "PARLORA_VOICE_LIMIT_MS=1500"});
    const size_t mark = a.eventCount();
    a.send({{"cmd", "record"}, {"action", "start"}, {"conv", "public"}});
    auto ended = a.waitFor(
        [](const Event& e) { return recording("0")(e) && e.view("auto") == "1"; }, 10s, mark);
    ASSERT_TRUE(ended);
    auto voice = a.waitForEvent("voice", 10s, mark);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->get("seconds"), "2");
    // 48000 bytes are the 1.5 s of the limit at 32000 bytes a second. The same 1.5 s is shown as 2
    // seconds above.
    EXPECT_LE(voice->getInt("bytes"), 44 + 48000);
    // The release after the limit only lets the button go.
    a.send({{"cmd", "record"}, {"action", "stop"}});
    // The old mark still serves: the event of the limit carries auto 1, so it cannot be mistaken
    // for this release.
    auto released = a.waitFor(
        [](const Event& e) { return recording("0")(e) && e.view("auto") == "0"; }, 5s, mark);
    EXPECT_TRUE(released);
}

TEST(LabVoice, ClicksStopAndSwitchClips) {
    LAB_REQUIRED();
    PulseServer pa, pb;
    PULSE_REQUIRED(pa);
    PULSE_REQUIRED(pb);
    Lab lab(2);
    LabNode a(lab, 0, "A", Env{pa.env()}), b(lab, 1, "B", Env{pb.env()});
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    std::vector<std::string> mids;
    // Two pitches far apart let the last check tell which clip the speaker is playing.
    for (double hz : {330.0, 990.0}) {
        ASSERT_TRUE(pa.feedTone(hz));
        // A new mark for each round, or the second wait could return the first clip's message and
        // both ids would be the same.
        const size_t mark = b.eventCount();
        hold(a, "public", 900ms);
        auto got = b.waitFor(voiceMessage(), 10s, mark);
        ASSERT_TRUE(got);
        mids.push_back(got->get("mid"));
    }
    // Two clicks on one clip: play, then stop.
    b.send({{"cmd", "play"}, {"mid", mids[0]}});
    ASSERT_TRUE(b.waitFor(playing(mids[0], "1"), 5s));
    // Set after the first start was seen, so the later wait for playing 1 needs a second start and
    // cannot be met by the first.
    size_t mark = b.eventCount();
    b.send({{"cmd", "play"}, {"mid", mids[0]}});
    ASSERT_TRUE(b.waitFor(playing(mids[0], "0"), 5s, mark));
    // Another clip while one plays: the first stops, the second is heard.
    b.send({{"cmd", "play"}, {"mid", mids[0]}});
    ASSERT_TRUE(b.waitFor(playing(mids[0], "1"), 5s, mark));
    mark = b.eventCount();
    const size_t heard = pb.speakerSamples();
    b.send({{"cmd", "play"}, {"mid", mids[1]}});
    EXPECT_TRUE(b.waitFor(playing(mids[0], "0"), 5s, mark));
    EXPECT_TRUE(b.waitFor(playing(mids[1], "1"), 5s, mark));
    // Half a second of 990 Hz is enough: the clip lasts only about 0.9 s, and 990 Hz belongs to
    // the second clip alone.
    EXPECT_TRUE(pb.waitForSpeakerTone(990, 500, 10s, heard));
}

TEST(LabVoice, WithoutASoundServerTheNodeSaysSoAndStaysResponsive) {
    LAB_REQUIRED();
    PulseServer pa;
    PULSE_REQUIRED(pa);
    ASSERT_TRUE(pa.feedTone(440));
    Lab lab(2);
    LabNode a(lab, 0, "A", Env{pa.env()});
    // The socket path does not exist, so B can neither record nor play, while A has a working
    // server and supplies the clip B tries to play.
    LabNode b(lab, 1, "B", Env{"PULSE_SERVER=unix:/nonexistent/parlora/native"});
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    size_t mark = b.eventCount();
    // hold waits for recording 1, so the node is expected to report the press as started even
    // here; the failed microphone shows up as a toast.
    hold(b, "public", 300ms);
    EXPECT_TRUE(b.waitFor(toast("打不开麦克风，检查录音设备"), 5s, mark));
    // An answer to a plain state command shows that the failed recording did not block the command
    // loop.
    b.send({{"cmd", "state"}});
    EXPECT_TRUE(b.waitForEvent("state", 5s, mark));

    mark = b.eventCount();
    hold(a, "public", 800ms);
    auto got = b.waitFor(voiceMessage(), 10s, mark);
    ASSERT_TRUE(got);
    b.send({{"cmd", "play"}, {"mid", got->get("mid")}});
    EXPECT_TRUE(b.waitFor(toast("播放失败"), 5s, mark));
    // A voice message whose file is gone says so.
    ASSERT_EQ(std::remove(got->get("filePath").c_str()), 0);
    b.send({{"cmd", "play"}, {"mid", got->get("mid")}});
    EXPECT_TRUE(b.waitFor(toast("语音文件已不存在"), 5s, mark));
    mark = b.eventCount();
    b.send({{"cmd", "state"}});
    EXPECT_TRUE(b.waitForEvent("state", 5s, mark));
}
