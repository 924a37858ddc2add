// A host flooding a node with call invites, in the network lab (needs root;
// prints why when it cannot run): 10,000 invites in 5 s, each with a new
// cid, beside the same 5 s without them, in one run. For each: a real
// peer's text latency, the node's most threads, its peak memory, the CPU it
// used, and what the flood drew (refusals, stored records). Figures only;
// nothing here passes or fails.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/node_load.h"
#include "core/clock.h"
#include "platform/socket.h"
#include "tests/lab/call_lab.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

constexpr int kInvites = 10000;
constexpr int kSpreadMs = 5000;

struct Figures : NodeLoad {
    int invitesSent = 0, refusals = 0;
    int64_t stored = 0;
};

int64_t storedTotal(LabNode& n) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "store"}, {"conv", "public"}});
    auto s = n.waitForEvent("store", 10s, mark);
    return s ? s->getInt("total") : -1;
}

// Five seconds of texts from B to A, one every 200 ms, with the flood from
// host 1 running meanwhile or not.
Figures measure(bool flooded) {
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 2, "B");
    allOnline({&a, &b});
    const long cpuBefore = procCpuMs(a.pid());
    std::unique_ptr<InviteFlood> flood;
    if (flooded)
        flood = std::make_unique<InviteFlood>(lab, 1, a.ip(), a.port(), kInvites, kSpreadMs);
    Figures f;
    static_cast<NodeLoad&>(f) = measureNodeLoad(a, b, "text", kSpreadMs, 30s);
    if (flood) {
        flood->wait();
        std::this_thread::sleep_for(2s);  // the last refusals go out
        f.invitesSent = flood->sent();
        f.refusals = flood->answers();
    }
    f.cpuMs = procCpuMs(a.pid()) - cpuBefore;  // the last refusals too
    f.peakKb = procStatusField(a.pid(), "VmHWM");
    // Everything stored but the texts is a call record.
    f.stored = storedTotal(a) -
               std::count_if(f.textMs.begin(), f.textMs.end(), [](int64_t ms) { return ms >= 0; });
    return f;
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("call invite flood benchmark skipped: %s\n", why.c_str());
        return 0;
    }
    raiseOpenFileLimit();
    Figures quiet = measure(false), flood = measure(true);
    std::printf(
        "invite flood (%d invites in %.0f s, a new cid each, from one host; %d sent):\n"
        "  text latency median/max %lld/%lld ms, without %lld/%lld ms\n"
        "  most threads %ld, without %ld\n"
        "  peak memory (VmHWM) %ld kB, without %ld kB\n"
        "  CPU %.2f s, without %.2f s\n"
        "  refusals drawn %d, call records stored %lld (without %lld)\n",
        kInvites, kSpreadMs / 1000.0, flood.invitesSent, static_cast<long long>(flood.median()),
        static_cast<long long>(flood.max()), static_cast<long long>(quiet.median()),
        static_cast<long long>(quiet.max()), flood.threadsMost, quiet.threadsMost, flood.peakKb,
        quiet.peakKb, flood.cpuMs / 1000.0, quiet.cpuMs / 1000.0, flood.refusals,
        static_cast<long long>(flood.stored), static_cast<long long>(quiet.stored));
    return 0;
}
