// What a node pays while something else goes on: the latency of a private
// text sent to it every 200 ms, its most threads, its CPU seconds and its peak
// memory. Shared by the hostile-host benchmarks, so their figures compare.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "tests/core/numbered.h"
#include "tests/lab/lab.h"

struct NodeLoad {
    std::vector<int64_t> textMs;  // -1: never arrived
    long threadsMost = 0;
    long cpuMs = 0;
    long peakKb = 0;  // VmHWM at the end

    void add(int64_t ms) { textMs.push_back(ms); }
    int64_t median() const {
        std::vector<int64_t> sorted = textMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? -1 : sorted[sorted.size() / 2];
    }
    int64_t max() const {
        return textMs.empty() ? -1 : *std::max_element(textMs.begin(), textMs.end());
    }
    double cpuSeconds() const { return static_cast<double>(cpuMs) / 1000.0; }
};

// Time from `from` sending a private text until `to` shows it; -1 when it
// does not within `limit`.
inline int64_t textLatency(LabNode& from, LabNode& to, const std::string& text,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const size_t mark = to.eventCount();
    const int64_t start = tickMs();
    from.send({{"cmd", "send"}, {"conv", to.cid()}, {"text", text}});
    auto got = to.waitFor(
        [&](const Event& e) { return e.view("event") == "message" && e.view("text") == text; },
        limit, mark);
    return got ? tickMs() - start : -1;
}

// Texts from `sender` to `node` every 200 ms for `phaseMs` (labelled `label`
// and a number), sampling `node`'s threads after each; its CPU over the phase
// and its peak memory at the end.
inline NodeLoad measureNodeLoad(LabNode& node, LabNode& sender, const std::string& label,
                                int64_t phaseMs,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    NodeLoad load;
    const long cpuBefore = procCpuMs(node.pid());
    load.threadsMost = procStatusField(node.pid(), "Threads");
    const int64_t end = tickMs() + phaseMs;
    for (int i = 0; tickMs() < end; ++i) {
        load.add(textLatency(sender, node, numbered(label + " ", i), limit));
        load.threadsMost = std::max(load.threadsMost, procStatusField(node.pid(), "Threads"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    load.cpuMs = procCpuMs(node.pid()) - cpuBefore;
    load.peakKb = procStatusField(node.pid(), "VmHWM");
    return load;
}
