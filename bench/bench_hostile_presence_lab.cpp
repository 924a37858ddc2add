// A host that claims the id of a peer that has just quit (needs root; prints
// why when it cannot run): for 10 s it announces that id and thousands of
// new ones and sends private texts in the quit peer's name. The node's
// threads, peak memory, CPU time and a live peer's text latency during the
// attack, beside the same 10 s without it, in one run. Figures only.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/node_load.h"
#include "core/clock.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

// Measures node A twice in the same run, first undisturbed and then while host 1 floods it, and
// prints both loads. After A and B start, C joins, gives up its id and quits, and the quiet phase
// begins once A's user list has dropped that id or the wait runs out. Two threads in host 1 then
// send until stop is set, while the second measurement runs. A's recorded events since the quit
// show how many forged texts became messages.
constexpr int64_t kPhaseMs = 10000;
constexpr int kHellosPerSecond = 5000;
constexpr int kTextsPerSecond = 100;

void print(const char* what, const NodeLoad& p) {
    std::printf(
        "  %-16s text latency median/max %lld/%lld ms, threads max %ld, CPU %.2f s, "
        "VmHWM %ld kB\n",
        what, static_cast<long long>(p.median()), static_cast<long long>(p.max()), p.threadsMost,
        p.cpuSeconds(), p.peakKb);
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("presence takeover benchmark skipped: %s\n", why.c_str());
        return 0;
    }
    raiseOpenFileLimit();
    Lab lab(4);
    LabNode a(lab, 0, "A"), b(lab, 2, "B");
    std::string quitCid;
    size_t quitMark = 0;
    {
        LabNode c(lab, 3, "C");
        if (!allOnline({&a, &b, &c})) std::printf("the nodes did not all see each other\n");
        quitCid = c.cid();
        // Taken before the quit command, so the wait below looks at user lists that came after it
        // and not at older ones.
        quitMark = a.eventCount();
        c.send({{"cmd", "quit"}});
    }
    const auto dropped = a.waitFor(
        [&](const Event& e) {
            return e.view("event") == "users" && e.get("cids").find(quitCid) == std::string::npos;
        },
        20s, quitMark);
    if (!dropped) std::printf("the quit peer never left the list\n");
    // The final count starts here and so covers the quiet phase as well as the attack.
    const size_t afterQuit = a.eventCount();
    NodeLoad quiet = measureNodeLoad(a, b, "quiet", kPhaseMs, 20s);

    std::atomic<bool> stop{false};
    std::atomic<int> texts{0};
    std::thread hellos = lab.spawnInHost(1, [&] {
        std::mt19937_64 rng(11);
        int udp = openUdp(0, nullptr);
        const int64_t start = tickMs();
        for (int64_t sent = 0; !stop; ++sent) {
            char cid[32];
            // 16 plus 8 hex digits make 24 characters, which fit the buffer with their terminator.
            std::snprintf(cid, sizeof cid, "%016llx%08x", static_cast<unsigned long long>(rng()),
                          static_cast<unsigned>(rng()));
            sendFakeHello(udp, a.ip(), sent % 2 == 0 ? quitCid : std::string(cid), "C", 40000);
            // The schedule is absolute: hello 5000 is due 1000 ms after start. A late sender skips
            // the sleep and catches up, so the average rate holds.
            const int64_t due = start + sent * 1000 / kHellosPerSecond;
            if (tickMs() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - tickMs()));
        }
        closeSock(udp);
    });
    std::thread forged = lab.spawnInHost(1, [&] {
        JsonPairs h = rawChatHeader(quitCid, "C", "private", a.cid());
        const int64_t start = tickMs();
        for (int64_t sent = 0; !stop; ++sent) {
            setMember(h, "text", "forged " + std::to_string(sent));
            // Numbered like the text, so no two forged messages share an id.
            setMember(h, "mid", "forged-" + std::to_string(sent));
            sendRawMessage(a.ip(), a.port(), h);
            ++texts;
            const int64_t due = start + sent * 1000 / kTextsPerSecond;
            if (tickMs() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - tickMs()));
        }
    });
    NodeLoad attacked = measureNodeLoad(a, b, "attacked", kPhaseMs, 20s);
    // Set after the measurement so that the load lasts through it. Both threads use locals of main
    // by reference and must be joined before those go away.
    stop = true;
    hellos.join();
    forged.join();

    size_t stored = 0, listed = 0;
    const std::vector<Event> events = a.events();
    for (size_t i = afterQuit; i < events.size(); ++i) {
        const Event& e = events[i];
        // Adds 1 when the text begins with "forged"; rfind from position 0 tests the prefix
        // without searching further.
        stored += e.view("event") == "message" && e.get("text").rfind("forged", 0) == 0;
        listed += e.view("event") == "users" && e.get("cids").find(quitCid) != std::string::npos;
    }
    std::printf(
        "presence takeover (10 s: %d hellos/s, half claiming a peer that quit, half new "
        "ids, and %d private texts/s in its name, from one host):\n",
        kHellosPerSecond, kTextsPerSecond);
    print("without attack:", quiet);
    print("during attack:", attacked);
    std::printf(
        "  forged texts sent %d, stored %zu; user lists naming the quit peer since it "
        "quit: %zu (goal: 0 and 0)\n",
        texts.load(), stored, listed);
    return 0;
}
