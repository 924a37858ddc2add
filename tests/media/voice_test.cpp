// Voice message files and their announced length.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/files.h"
#include "media/voice.h"
#include "platform/wav.h"
#include "core/paths.h"
#include "core/registries.h"
#include "tests/core/temp_home.h"
#include "tests/media/voice_timing.h"
#include "tests/support/pulse_server.h"

// Checks the announced length, the recording limit, the files written for voice messages and,
// against a PulseServer, how closely a clip matches press and release. Lengths follow from 32000
// bytes a second (16000 samples of two bytes), rounded up: 32001 bytes give 2, and an empty clip
// still gives 1. The recording test needs its order: server, probe, prepared capture, then three
// recordings.
TEST(VoiceSeconds, RoundsUpToWholeSecondsAtLeastOne) {
    const std::pair<int64_t, int32_t> cases[] = {
        {0, 1}, {1, 1}, {16000, 1}, {19200, 1}, {32000, 1}, {32001, 2}, {64000, 2}, {1920000, 60},
    };
    for (auto [bytes, seconds] : cases) EXPECT_EQ(voiceSeconds(bytes), seconds) << bytes;
}

TEST(VoiceLimit, IsSixtySecondsUnlessATestShortensIt) {
    // With the variable set, the default of 60000 cannot be observed, so the test is skipped
    // instead of failing.
    if (std::getenv("PARLORA_VOICE_LIMIT_MS")) GTEST_SKIP() << "limit set from outside";
    EXPECT_EQ(voiceLimitMs(), 60000);
}

TEST(VoiceFile, IsAWavThatNeverReplacesAnOlderFile) {
    TempHome home;
    const std::string pcm(19200, '\x01');
    const std::string first = writeVoiceFile(home.path(), 1234, pcm);
    EXPECT_EQ(first, home.path() + "/voice_1234.wav");
    // The same tick again (after a restart): a new name, the old file intact.
    const std::string second = writeVoiceFile(home.path(), 1234, std::string(32000, '\x02'));
    EXPECT_EQ(second, home.path() + "/voice_1234_1.wav");
    EXPECT_EQ(readFileBytes(first).value_or(""), wavHeader(19200) + pcm);
    const auto wav = readWavFile(second);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->bytes, 32000u);
    EXPECT_EQ(fileSizeOf(second), 44 + 32000);
    EXPECT_EQ(writeVoiceFile(home.path() + "/missing-folder", 1, pcm), "");
}

// The clip runs from the press to the release: the first recording after
// start (its stream opened beforehand) and the ones after it.
TEST(VoiceRecording, KeepsEverySampleFromThePressToTheRelease) {
    TempHome home;
    PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    // Must come before prepareVoiceCapture: the probe's own streams have to be the first audio
    // streams opened.
    VoiceClipProbe probe(pulse);
    ASSERT_TRUE(probe.ok());
    g_myCid = "00112233445566778899aabb";
    g_currentConv = "public";
    makeDirs(appDataDir(), 0700);
    prepareVoiceCapture();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i == 0 ? "first recording" : "later recording");
        const ClipTiming t = probe.record(800);
        // A failed measurement leaves both timings at 0, which would pass the limits below, so the
        // reason is checked first.
        ASSERT_EQ(t.why, "");
        EXPECT_LE(std::abs(t.pressToFirstMs), 50) << "press to first kept sample";
        EXPECT_LE(std::abs(t.releaseToLastMs), 50) << "release to last kept sample";
    }
    endVoiceCapture();
}
