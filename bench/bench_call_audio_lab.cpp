// Mouth-to-ear latency of call audio in the lab (needs root): a tone starts
// at one node's virtual microphone and is timed until it starts at the other
// node's virtual speaker. The baseline is the same measurement through one
// PulseAudio server alone (its microphone read and written straight to its
// speaker in 20 ms blocks), so the difference is what the call adds beyond
// the servers' own buffering. Figures only.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "tests/lab/call_lab.h"
#include "tests/support/pulse_server.h"

using namespace std::chrono_literals;

namespace {

constexpr double kHz = 700;

// Milliseconds from the tone's start at the microphone of `mic` to its
// start at the speaker of `ear`, as seen in the speaker's recording.
double onsetMs(PulseServer& mic, PulseServer& ear) {
    mic.feedSilence();
    std::this_thread::sleep_for(600ms);
    const size_t from = ear.speakerSamples();
    mic.feedTone(kHz);
    size_t onset = 0;
    const bool heard = ear.waitForSpeaker(
        [&](const int16_t* s, size_t n) {
            for (size_t i = 0; i + 160 <= n; i += 80)
                if (rmsLevel(s + i, 160) > 2000) {
                    onset = i;
                    return true;
                }
            return false;
        },
        5s, from);
    return heard ? onset / 16.0 : -1;
}

double median(std::vector<double> v) {
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double baseline(PulseServer& server) {
    server.useInThisProcess();
    auto in = AudioStream::openCapture(nullptr, 640);
    auto out = AudioStream::openPlayback(PcmFormat{}, nullptr, 640);
    if (!in || !out) return -1;
    std::atomic<bool> run{true};
    std::thread loop([&] {
        char buf[640];
        while (run) {
            const long n = in->read(buf, sizeof buf);
            if (n < 0) break;
            for (long done = 0; run && done < n;) {
                const long w = out->write(buf + done, static_cast<size_t>(n - done));
                if (w < 0) return;
                done += w;
            }
        }
    });
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(onsetMs(server, server));
    run = false;
    in->interrupt();
    out->interrupt();
    loop.join();
    return median(runs);
}

}  // namespace

int main() {
    if (!labUnavailableReason().empty()) {
        std::printf("bench_call_audio_lab: %s; skipped\n", labUnavailableReason().c_str());
        return 0;
    }
    PulseServer pa, pb, alone;
    if (!pa.ok() || !pb.ok() || !alone.ok()) {
        std::printf("bench_call_audio_lab: no PulseAudio server (%s)\n", pa.why().c_str());
        return 0;
    }
    const double base = baseline(alone);
    std::printf("baseline, one server's microphone straight to its speaker: %.1f ms (median of 5)\n",
                base);

    Lab lab(2);
    LabNode a(lab, 0, "A", {pa.env(), "PARLORA_CAMERA=none"});
    LabNode b(lab, 1, "B", {pb.env(), "PARLORA_CAMERA=none"});
    if (!allOnline({&a, &b})) return 0;
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    if (!waitCallState(b, 2)) return 0;
    b.send({{"cmd", "accept"}});
    if (!waitCallState(a, 3)) return 0;
    std::this_thread::sleep_for(2500ms);  // idle null sinks wake up
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) runs.push_back(onsetMs(pa, pb));
    const double call = median(runs);
    std::printf("call, A's microphone to B's speaker: %.1f ms (median of 7)\n", call);
    std::printf("added by the call beyond the servers' buffering: %.1f ms (goal <= 60)\n",
                call - base);
    // B's node stands still for 300 ms (descheduled, paging) while A goes on
    // sending: it wakes to 15 blocks at once, and what it keeps of them must
    // not delay the rest of the call.
    std::vector<double> late;
    for (int i = 0; i < 5; ++i) {
        b.kill(SIGSTOP);
        std::this_thread::sleep_for(300ms);
        b.kill(SIGCONT);
        std::this_thread::sleep_for(1s);
        late.push_back(onsetMs(pa, pb));
    }
    const double afterStall = median(late);
    std::printf("call, 1 s after B's node stood still for 300 ms: %.1f ms (median of 5), "
                "%.1f ms beyond the baseline\n",
                afterStall, afterStall - base);
    a.send({{"cmd", "hangup"}});
    return 0;
}
