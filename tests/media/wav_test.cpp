// The WAV header of recordings and the reader of files from peers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/wav.h"
#include "platform/wav_player.h"
#include "tests/media/tone.h"
#include "tests/support/pulse_server.h"

namespace {

// Builds WAV files byte by byte, feeds them to parseWav, and plays generated tones through a
// PulseServer to hear what reaches the speaker. The small builders nest: numbers go into chunks,
// and chunks into a RIFF file, so a case can falsify one field and leave the rest valid. Numbers
// are written low byte first, so 19236 in four bytes becomes 24 4B 00 00 in hex. The playback
// tests write their files into a temporary folder and run through a fixture, except the two that
// need no server.
std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

std::string fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                     uint16_t align = 0) {
    // Zero means the matching value, for example 2 for 16-bit mono. Another value is written as
    // given and also enters the byte rate, so only its disagreement with channels and bits is
    // wrong.
    if (align == 0) align = static_cast<uint16_t>(channels * bits / 8);
    return "fmt " + le(16, 4) + le(tag, 2) + le(channels, 2) + le(rate, 4) +
           le(rate * align, 4) + le(align, 2) + le(bits, 2);
}

// The RIFF size counts "WAVE" and the chunks but not the eight bytes of the tag and the size
// itself.
std::string riff(const std::string& chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }
// The claimed size is independent of the bytes that follow, which lets a case announce more than
// it holds.
std::string dataChunk(uint32_t claimed, const std::string& bytes) { return "data" + le(claimed, 4) + bytes; }

}  // namespace

TEST(WavHeader, IsTheCanonicalFortyFourBytes) {
    const std::string h = wavHeader(19200);
    ASSERT_EQ(h.size(), 44u);
    // 19236 is the 19200 sample bytes plus the 36 header bytes that come after the RIFF size
    // field.
    EXPECT_EQ(h, "RIFF" + le(19236, 4) + "WAVE" + fmtChunk(1, 1, 16000, 16) + "data" + le(19200, 4));
    const auto back = parseWav(h + std::string(19200, '\0'), 44 + 19200);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->offset, 44u);
    EXPECT_EQ(back->bytes, 19200u);
    EXPECT_EQ(back->format.rate, 16000u);
}

// Samples normally start at 44: 12 bytes of RIFF head, 24 of fmt chunk and 8 of data head. The
// LIST case adds 8 + 3 + 1 bytes and so gives 56. With 401 bytes of 16-bit mono, the frame is two
// bytes and 400 remain.
TEST(WavReader, AcceptsOnlyPlainPcm) {
    const std::string samples(400, '\x10');
    struct Case {
        const char* what;
        std::string file;
        bool ok;
        uint64_t offset = 0, bytes = 0;
    };
    const std::string pcm = fmtChunk(1, 1, 16000, 16);
    const Case cases[] = {
        {"8-bit stereo 8 kHz", riff(fmtChunk(1, 2, 8000, 8) + dataChunk(400, samples)), true, 44, 400},
        {"16-bit stereo 48 kHz", riff(fmtChunk(1, 2, 48000, 16) + dataChunk(400, samples)), true, 44, 400},
        {"a list chunk of odd size first, then its pad byte",
         riff(pcm + "LIST" + le(3, 4) + "abc" + std::string(1, '\0') + dataChunk(400, samples)), true,
         56, 400},
        {"data claiming more than the file holds", riff(pcm + dataChunk(1u << 30, samples)), true, 44, 400},
        {"a half frame at the end is not played", riff(pcm + dataChunk(401, samples + "x")), true, 44, 400},
        {"float samples", riff(fmtChunk(3, 1, 16000, 32) + dataChunk(400, samples)), false},
        {"extensible format tag", riff(fmtChunk(0xFFFE, 1, 16000, 16) + dataChunk(400, samples)), false},
        {"24-bit", riff(fmtChunk(1, 1, 16000, 24) + dataChunk(400, samples)), false},
        {"three channels", riff(fmtChunk(1, 3, 16000, 16) + dataChunk(400, samples)), false},
        {"no channels", riff(fmtChunk(1, 0, 16000, 16) + dataChunk(400, samples)), false},
        {"7,999 samples/s", riff(fmtChunk(1, 1, 7999, 16) + dataChunk(400, samples)), false},
        {"96 kHz", riff(fmtChunk(1, 1, 96000, 16) + dataChunk(400, samples)), false},
        {"block align that does not match", riff(fmtChunk(1, 1, 16000, 16, 4) + dataChunk(400, samples)), false},
        {"data before fmt", riff(dataChunk(400, samples) + pcm), false},
        {"no data chunk", riff(pcm), false},
        {"empty data", riff(pcm + dataChunk(0, "")), false},
        {"a chunk whose size runs past the file", riff(pcm + "junk" + le(0xFFFFFFF0u, 4) + dataChunk(400, samples)), false},
        {"short fmt chunk", riff("fmt " + le(8, 4) + std::string(8, '\1') + dataChunk(400, samples)), false},
        {"not RIFF", "RIFX" + riff(pcm).substr(4), false},
        {"not WAVE", "RIFF" + le(4, 4) + "AVI ", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        const auto got = parseWav(c.file, c.file.size());
        EXPECT_EQ(got.has_value(), c.ok) << c.what;
        // A wrong verdict is already reported above; this guard keeps an empty result from being
        // dereferenced and skips the positions of files that should be refused.
        if (got && c.ok) {
            EXPECT_EQ(got->offset, c.offset) << c.what;
            EXPECT_EQ(got->bytes, c.bytes) << c.what;
        }
    }
}

TEST(WavReader, TheRealFileSizeBoundsTheSamples) {
    const std::string file = riff(fmtChunk(1, 1, 16000, 16) + dataChunk(400, std::string(400, 'a')));
    // The head may be all of a longer file: only the file size counts.
    const auto got = parseWav(file, 44 + 100);
    // The buffer and the data chunk both hold 400 bytes, but a file of 144 bytes leaves 100 after
    // the header. At 44 bytes no sample is left, and the file is refused.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, 100u);
    EXPECT_FALSE(parseWav(file, 44));
}

// A folder of the test's own, removed afterwards.
struct TempDir {
    TempDir() {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/parlora-wav-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Each test gets its own server and folder. TearDown runs before the members are destroyed, so
// playback is stopped while both still exist.
class WavPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pulse_.ok()) GTEST_SKIP() << pulse_.why();
        pulse_.useInThisProcess();
    }
    // Runs even when SetUp skipped the test. Clearing PULSE_SERVER keeps later tests from
    // inheriting an address whose server is gone.
    void TearDown() override {
        stopWavPlayback();
        unsetenv("PULSE_SERVER");
    }
    std::string toneFile(const char* name, double hz, int ms) {
        const std::string pcm = toneBytes(hz, ms);
        const std::string path = dir_.path + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << wavHeader(static_cast<uint32_t>(pcm.size())) << pcm;
        return path;
    }
    PulseServer pulse_;
    TempDir dir_;
};

TEST_F(WavPlayerTest, PlaysAFileOnTheSpeaker) {
    const std::string path = toneFile("a.wav", 440, 1500);
    // Taken before playback starts, so the wait below considers only sound from this clip.
    const size_t mark = pulse_.speakerSamples();
    ASSERT_TRUE(playWavAsync(path));
    EXPECT_TRUE(pulse_.waitForSpeakerTone(440, 1000, std::chrono::seconds(5), mark));
}

TEST_F(WavPlayerTest, AnotherFileReplacesThePlayingOne) {
    // At 20 seconds this clip outlasts all the waits of the test together, so its silence later
    // cannot come from simply reaching its end.
    ASSERT_TRUE(playWavAsync(toneFile("long.wav", 440, 20000)));
    ASSERT_TRUE(pulse_.waitForSpeakerTone(440, 300, std::chrono::seconds(5)));
    const size_t mark = pulse_.speakerSamples();
    ASSERT_TRUE(playWavAsync(toneFile("b.wav", 880, 1500)));
    EXPECT_TRUE(pulse_.waitForSpeakerTone(880, 1000, std::chrono::seconds(5), mark));
    // After the new clip was heard, nothing of the old one plays any more.
    const size_t after = pulse_.speakerSamples();
    stopWavPlayback();
    // The 600 ms of waiting exceed the 300 ms of tone looked for; a shorter wait could not find
    // the old clip even if it still played.
    EXPECT_FALSE(pulse_.waitForSpeakerTone(440, 300, std::chrono::milliseconds(600), after));
}

TEST(WavPlayerNoServer, BrokenFilesAreNotPlayed) {
    TempDir dir;
    const std::string path = dir.path + "/bad.wav";
    std::ofstream(path, std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
    // Starts at a value other than the expected one, so None below proves that the call set it.
    AudioError why = AudioError::Failed;
    EXPECT_FALSE(playWavAsync(path, &why));
    EXPECT_EQ(why, AudioError::None);  // refused before any server is asked
    EXPECT_FALSE(playWavAsync(dir.path + "/missing.wav"));
    EXPECT_FALSE(wavPlaying());
}

TEST(WavPlayerNoServer, FailsAtOnce) {
    TempDir dir;
    const std::string path = dir.path + "/a.wav";
    const std::string pcm = toneBytes(440, 200);
    std::ofstream(path, std::ios::binary) << wavHeader(static_cast<uint32_t>(pcm.size())) << pcm;
    // The file is valid, so the call gets as far as connecting, and this socket path does not
    // exist.
    setenv("PULSE_SERVER", "unix:/nonexistent/parlora-test/native", 1);
    AudioError why = AudioError::None;
    EXPECT_FALSE(playWavAsync(path, &why));
    EXPECT_EQ(why, AudioError::NoServer);
    unsetenv("PULSE_SERVER");
}
