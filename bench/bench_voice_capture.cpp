// Voice recordings against a private PulseAudio server: how far the clip's
// first kept sample lies from the press and its last from the release (goal:
// 50 ms each), for the first recording after start (the desktop prepares the
// paused stream as its window opens) and for later ones; beside opening a
// capture stream alone (until it returns, and until its first data), which
// is what a press that opens its own stream loses at the start. Figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "media/voice.h"
#include "platform/audio.h"
#include "tests/media/voice_timing.h"
#include "tests/support/pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void print(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-52s (no figures)\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-52s median %7.1f ms   max %7.1f ms   (%zu runs)\n", what, v[v.size() / 2],
                v.back(), v.size());
}

struct Figures {
    std::vector<double> start, end;
    void add(const ClipTiming& t) {
        if (!t.why.empty()) {
            std::printf("  not measured: %s\n", t.why.c_str());
            return;
        }
        start.push_back(t.pressToFirstMs);
        end.push_back(t.releaseToLastMs);
    }
};

}  // namespace

int main() {
    const std::string tmpl =
        (std::filesystem::temp_directory_path() / "parlora-bench-capture-XXXXXX").string();
    std::string dir = tmpl;
    if (!mkdtemp(dir.data())) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) unsetenv(var);
    setenv("HOME", dir.c_str(), 1);
    PulseServer pulse;
    if (!pulse.ok()) {
        std::printf("bench_voice_capture skipped: %s\n", pulse.why().c_str());
        return 0;
    }
    VoiceClipProbe probe(pulse);
    if (!probe.ok()) {
        std::printf("bench_voice_capture skipped: no reference stream\n");
        return 0;
    }
    g_myCid = "00112233445566778899aabb";
    g_currentConv = "public";
    makeDirs(appDataDir(), 0700);

    // Positive: missing from the clip; negative: sound from outside the press kept.
    std::printf("clip start after the press / clip end before the release (1 s presses):\n");
    Figures first, later;
    prepareVoiceCapture();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.add(probe.record(1000));
    for (int i = 0; i < 7; ++i) later.add(probe.record(1000));
    print("first after start: press to first kept sample", first.start);
    print("first after start: release to last kept sample", first.end);
    print("later recordings: press to first kept sample", later.start);
    print("later recordings: release to last kept sample", later.end);
    endVoiceCapture();

    std::vector<double> opened, firstData;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = Clock::now();
        auto mic = AudioStream::openCapture(nullptr, 640);
        if (!mic) continue;
        opened.push_back(msSince(t0));
        char buf[kAudioBlockBytes];
        while (mic->read(buf, sizeof buf) == 0 && msSince(t0) < 3000) {
        }
        firstData.push_back(msSince(t0));
    }
    print("baseline: opening a capture stream", opened);
    print("baseline: opening a capture stream to its first data", firstData);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
