// Voice messages against a private PulseAudio server: from the button's
// release to the file handed to delivery (beside writing the same WAV
// directly), and from a click to the first sound at the speaker (beside the
// bare audio layer opening a stream and writing the same samples). Figures
// only; nothing here passes or fails.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "media/voice.h"
#include "platform/audio.h"
#include "platform/wav.h"
#include "platform/wav_player.h"
#include "tests/support/pulse_server.h"

using namespace std::chrono_literals;

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void runFor(int ms) {
    QTimer::singleShot(ms, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

std::string tonePcm(double hz, int ms) {
    std::string out;
    for (int i = 0; i < 16 * ms; ++i) {
        const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / 16000));
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return out;
}

// Milliseconds of speaker samples from `from` to the first loud one, waiting up to 3 s.
double firstSoundMs(const PulseServer& pulse, size_t from) {
    size_t at = 0;
    pulse.waitForSpeaker(
        [&](const int16_t* s, size_t n) {
            for (size_t i = 0; i < n; ++i)
                if (std::abs(s[i]) > 2000) {
                    at = i;
                    return true;
                }
            return false;
        },
        3s, from);
    return at / 16.0;
}

void waitForSilence(const PulseServer& pulse) {
    pulse.waitForSpeaker([](const int16_t* s, size_t n) {
        return n >= 3200 && std::all_of(s + n - 3200, s + n, [](int16_t v) { return std::abs(v) < 100; });
    }, 3s, pulse.speakerSamples());
}

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-46s median %7.1f ms   max %7.1f ms   (%zu runs)\n", what, v[v.size() / 2], v.back(),
                v.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string home = (std::filesystem::temp_directory_path() / "parlora-bench-voice-XXXXXX").string();
    std::string dir = home;
    if (!mkdtemp(dir.data())) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"})
        unsetenv(var);
    setenv("HOME", dir.c_str(), 1);
    PulseServer pulse;
    if (!pulse.ok()) {
        std::printf("bench_voice skipped: %s\n", pulse.why().c_str());
        return 0;
    }
    pulse.useInThisProcess();
    pulse.feedTone(440);
    QCoreApplication app(argc, argv);
    g_myCid = "00112233445566778899aabb";
    g_myName.set("bench");
    g_currentConv = "public";
    makeDirs(appDataDir(), 0700);
    openEventSink();

    // Release to delivery: the worker stops, writes the WAV, the window
    // thread stores the message and hands it on (nobody online to send to).
    std::vector<double> release, direct;
    double stoppedAt = 0;
    g_eventHandlers.voiceRecorded = [&](std::unique_ptr<VoiceDone> done) {
        finishVoiceRecording(std::move(done));
        release.push_back(nowMs() - stoppedAt);
        QCoreApplication::exit(0);
    };
    const std::string second = tonePcm(440, 1000);
    for (int i = 0; i < 7; ++i) {
        startVoiceRecord();
        runFor(1000);
        stoppedAt = nowMs();
        stopVoiceRecord();
        QCoreApplication::exec();
        const double t0 = nowMs();
        writeVoiceFile(appDataDir() + "/sent", 9000 + i, second);
        direct.push_back(nowMs() - t0);
    }
    print("voice: release to delivery (1 s clip)", release);
    print("baseline: writing the same WAV directly", direct);

    // Click to the first sound at the speaker.
    const std::string clip = appDataDir() + "/clip.wav";
    const std::string pcm = tonePcm(660, 1500);
    writeFileAtomic(clip, wavHeader(static_cast<uint32_t>(pcm.size())) + pcm);
    std::vector<double> click, bare;
    for (int i = 0; i < 7; ++i) {
        waitForSilence(pulse);
        size_t from = pulse.speakerSamples();
        playWavAsync(clip);
        click.push_back(firstSoundMs(pulse, from));
        stopWavPlayback();
        waitForSilence(pulse);
        from = pulse.speakerSamples();
        auto out = AudioStream::openPlayback(PcmFormat{});
        if (out) out->write(pcm.data(), kAudioBlockBytes * 2);
        bare.push_back(firstSoundMs(pulse, from));
    }
    print("voice: click to first sound at the speaker", click);
    print("baseline: bare stream open and write", bare);
    std::printf("(the speaker is heard through its monitor: both figures include the same recorder delay)\n");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
