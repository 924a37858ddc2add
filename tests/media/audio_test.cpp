// The PulseAudio layer against a private server: what the microphone hears
// is read back, what is written reaches the speaker, and a missing or mute
// server is a failed open, never a wait.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/audio.h"
#include "tests/media/tone.h"
#include "tests/support/pulse_server.h"

namespace {

class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pulse_.ok()) GTEST_SKIP() << pulse_.why();
        pulse_.useInThisProcess();
    }
    void TearDown() override { unsetenv("PULSE_SERVER"); }
    PulseServer pulse_;
};

std::string readFor(AudioStream& in, size_t bytes) {
    std::string got;
    char buf[kAudioBlockBytes];
    // Each read waits at most one block; a stalled stream ends the loop.
    for (int empty = 0; got.size() < bytes && empty < 50;) {
        const long n = in.read(buf, sizeof buf);
        if (n < 0) break;
        empty = n == 0 ? empty + 1 : 0;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void writeAll(AudioStream& out, const std::string& pcm) {
    for (size_t at = 0; at < pcm.size();) {
        const long n = out.write(pcm.data() + at, pcm.size() - at);
        ASSERT_GE(n, 0);
        at += static_cast<size_t>(n);
    }
}

}  // namespace

TEST_F(AudioTest, CaptureHearsTheMicrophone) {
    ASSERT_TRUE(pulse_.feedTone(523));
    AudioError why = AudioError::Failed;
    auto in = AudioStream::openCapture(&why);
    ASSERT_TRUE(in);
    EXPECT_EQ(why, AudioError::None);
    // Skip what was recorded before the tone reached the source.
    std::vector<int16_t> s;
    for (int i = 0; i < 40 && toneMilliseconds(s.data(), s.size(), 16000, 523) < 500; ++i) {
        const auto more = samplesFromBytes(readFor(*in, kAudioBlockBytes * 2));
        s.insert(s.end(), more.begin(), more.end());
    }
    EXPECT_GE(toneMilliseconds(s.data(), s.size(), 16000, 523), 500);
    EXPECT_NEAR(dominantFrequency(s.data() + s.size() - 8000, 8000, 16000), 523, 5);
}

TEST_F(AudioTest, PlaybackReachesTheSpeaker) {
    auto out = AudioStream::openPlayback(PcmFormat{});
    ASSERT_TRUE(out);
    const size_t mark = pulse_.speakerSamples();
    writeAll(*out, toneBytes(660, 1000));
    EXPECT_TRUE(out->drain(3000));
    EXPECT_TRUE(pulse_.waitForSpeakerTone(660, 700, std::chrono::seconds(5), mark));
}

TEST_F(AudioTest, InterruptEndsWaitsAtOnce) {
    ASSERT_TRUE(pulse_.feedSilence());
    auto in = AudioStream::openCapture();
    ASSERT_TRUE(in);
    in->interrupt();
    char buf[kAudioBlockBytes];
    // Whatever was recorded still comes out; then reads give nothing.
    long n;
    int reads = 0;
    while ((n = in->read(buf, sizeof buf)) > 0 && reads < 1000) ++reads;
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(in->failed());
}

TEST(AudioNoServer, OpeningFailsWithNoServer) {
    setenv("PULSE_SERVER", "unix:/nonexistent/parlora-test/native", 1);
    AudioError why = AudioError::None;
    EXPECT_FALSE(AudioStream::openCapture(&why));
    EXPECT_EQ(why, AudioError::NoServer);
    why = AudioError::None;
    EXPECT_FALSE(AudioStream::openPlayback(PcmFormat{}, &why));
    EXPECT_EQ(why, AudioError::NoServer);
    unsetenv("PULSE_SERVER");
}

TEST(AudioNoServer, AServerThatNeverAnswersTimesOut) {
    // A socket that accepts connections but never speaks.
    char dir[] = "/tmp/parlora-mute-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/native";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    AudioError why = AudioError::None;
    EXPECT_FALSE(AudioStream::openCapture(&why));
    EXPECT_EQ(why, AudioError::NoServer);
    unsetenv("PULSE_SERVER");
    ::close(fd);
    ::unlink(path.c_str());
    ::rmdir(dir);
}

TEST(AudioFormats, UnsupportedFormatsAreRefused) {
    for (PcmFormat f : {PcmFormat{16000, 3, 16}, PcmFormat{16000, 1, 24}, PcmFormat{0, 1, 16}}) {
        AudioError why = AudioError::None;
        EXPECT_FALSE(AudioStream::openPlayback(f, &why));
        EXPECT_EQ(why, AudioError::Failed);
    }
}

namespace {

// What `pactl` prints for `args` against the test's server.
std::string pactl(const std::string& args) {
    std::string out;
    if (FILE* p = popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The device column of the newest stream `pactl list short <kind>` lists
// (the server's own taps come first).
std::string streamDevice(const char* kind) {
    std::string all = pactl(std::string("list short ") + kind);
    while (!all.empty() && all.back() == '\n') all.pop_back();
    const std::string line =
        all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
    const size_t tab = line.find('\t');
    return tab == std::string::npos ? "" : line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
}

// The index of the device called `name` among `pactl list short <kind>`.
std::string deviceIndex(const char* kind, const std::string& name) {
    const std::string all = pactl(std::string("list short ") + kind);
    const size_t at = all.find("\t" + name + "\t");
    if (at == std::string::npos) return "";
    const size_t begin = all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1;
    return all.substr(begin, at - begin);
}

bool waitStreamDevice(const char* kind, const std::string& device) {
    for (int i = 0; i < 50; ++i) {
        if (streamDevice(kind) == device) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// A headset plugged in during a call becomes the default: the streams,
// opened on the defaults, go with it.
TEST_F(AudioTest, StreamsFollowANewDefaultDevice) {
    auto speaker = AudioStream::openPlayback(PcmFormat{});
    auto mic = AudioStream::openCapture();
    ASSERT_TRUE(speaker && mic);
    ASSERT_FALSE(pactl("load-module module-null-sink sink_name=headset").empty());
    const std::string sinkIndex = deviceIndex("sinks", "headset");
    const std::string sourceIndex = deviceIndex("sources", "headset.monitor");
    ASSERT_FALSE(sinkIndex.empty());
    ASSERT_FALSE(sourceIndex.empty());
    pactl("set-default-sink headset");
    pactl("set-default-source headset.monitor");
    EXPECT_TRUE(waitStreamDevice("sink-inputs", sinkIndex)) << pactl("list short sink-inputs");
    EXPECT_TRUE(waitStreamDevice("source-outputs", sourceIndex))
        << pactl("list short source-outputs");
    EXPECT_FALSE(speaker->failed());
    EXPECT_FALSE(mic->failed());
}
