// Presence at scale in the network lab (needs root; prints why when it cannot
// run): for each size in PARLORA_BENCH_SCALE (default "100,250,500") the time
// until every node lists exactly all the others after the last one started,
// then each idle node's share of a core over 10 s (mean and spread over all
// nodes) and where an idle node's time goes, thread by thread, summed over
// all nodes. With PARLORA_BENCH_BASELINE_PEER naming another parlora-peer
// (an older build), half the nodes of each lab run that one, as the baseline.
// Figures only; nothing here passes or fails.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

constexpr long kNodeBudgetMiB = 16;  // what one idle node, its lab host and its events may need

long memAvailableMiB() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    long kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb / 1024;
    return -1;
}

// CPU time of each thread of `pid` in microseconds (the scheduler's own
// figure, finer than the clock ticks of /proc/PID/stat), in the order the
// threads started (their ids grow), so the k-th entry plays the same part in
// every node.
std::vector<long> threadCpuUs(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::vector<int> tids;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') tids.push_back(std::atoi(e->d_name));
        ::closedir(d);
    }
    std::sort(tids.begin(), tids.end());
    std::vector<long> out;
    for (int tid : tids) {
        std::ifstream in(dir + "/" + std::to_string(tid) + "/schedstat");
        long long ns = 0;
        in >> ns;
        out.push_back(static_cast<long>(ns / 1000));
    }
    return out;
}

long sum(const std::vector<long>& v) {
    long s = 0;
    for (long x : v) s += x;
    return s;
}

std::string joinedCids(std::vector<std::string> cids) {
    std::sort(cids.begin(), cids.end());
    std::string out;
    for (const std::string& c : cids) out += c + ",";
    return out;
}

std::string sortedList(const std::string& commaList) {
    std::vector<std::string> parts;
    std::stringstream in(commaList);
    for (std::string c; std::getline(in, c, ',');) parts.push_back(c);
    return joinedCids(parts);
}

// The idle figures of one group of nodes over the same 10 s as the others.
struct IdleGroup {
    const char* label;
    std::vector<LabNode*> nodes;
    std::vector<std::vector<long>> threadsBefore;
    std::vector<size_t> marks;

    void start() {
        for (LabNode* n : nodes) {
            threadsBefore.push_back(threadCpuUs(n->pid()));
            marks.push_back(n->eventCount());
        }
    }

    void report(int count, double wallUs) const {
        std::vector<double> percent;
        std::map<size_t, long> perThread;
        size_t usersPrinted = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const std::vector<long> now = threadCpuUs(nodes[i]->pid());
            percent.push_back(100.0 * static_cast<double>(sum(now) - sum(threadsBefore[i])) /
                              wallUs);
            for (size_t k = 0; k < now.size() && k < threadsBefore[i].size(); ++k)
                perThread[k] += now[k] - threadsBefore[i][k];
            const std::vector<Event> events = nodes[i]->events();
            for (size_t e = marks[i]; e < events.size(); ++e)
                usersPrinted += events[e].view("event") == "users";
        }
        std::sort(percent.begin(), percent.end());
        double total = 0;
        for (double p : percent) total += p;
        const double n = static_cast<double>(nodes.size());
        std::printf(
            "  idle node among %d (%s, %zu nodes): %.3f %% of a core on average (median %.3f, "
            "lowest %.3f, highest %.3f; goal <= 0.15 %%), %zu users events printed in 10 s\n",
            count, label, nodes.size(), total / n, percent[percent.size() / 2], percent.front(),
            percent.back(), usersPrinted);
        std::printf("    by thread (in start order, %% of a core per node):");
        for (const auto& [k, us] : perThread)
            std::printf(" #%zu %.3f", k, 100.0 * static_cast<double>(us) / wallUs / n);
        std::printf("\n    memory: %ld MiB resident (the first node)\n",
                    procStatusField(nodes[0]->pid(), "VmRSS") / 1024);
    }
};

// With a baseline program, the even hosts run it and the odd ones this
// build, so both see the same peers and the same load on this machine.
void presenceAt(int count, const char* baseline) {
    // This process keeps every event, and each node prints lists of up to
    // all the others while they appear: that part grows with the square.
    const long need = kNodeBudgetMiB * count + static_cast<long>(count) * count / 25;
    const long have = memAvailableMiB();
    if (have >= 0 && have < need) {
        std::printf("presence, %d nodes: skipped, %ld MiB available, about %ld needed\n", count,
                    have, need);
        return;
    }
    LabShape shape;
    shape.prefixLength = count > 240 ? 16 : 24;
    Lab lab(count, shape);
    std::vector<std::unique_ptr<LabNode>> nodes;
    IdleGroup old{"baseline", {}, {}, {}}, built{"this build", {}, {}, {}};
    for (int i = 0; i < count; ++i) {
        const bool isOld = baseline && i % 2 == 0;
        setLabPeerProgram(isOld ? baseline : "");
        nodes.push_back(std::make_unique<LabNode>(lab, i, std::to_string(i) + "N"));
        (isOld ? old : built).nodes.push_back(nodes.back().get());
    }
    setLabPeerProgram("");
    const int64_t lastStarted = tickMs();
    std::vector<std::string> all;
    for (auto& n : nodes) all.push_back(n->cid());
    int exact = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (auto& n : nodes) {
        std::vector<std::string> others = all;
        std::erase(others, n->cid());
        const std::string want = joinedCids(others);
        if (n->waitFor(
                [&](const Event& e) {
                    return e.view("event") == "users" && e.getInt("count") == count - 1 &&
                           sortedList(e.get("cids")) == want;
                },
                std::max(std::chrono::milliseconds(1),
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now()))))
            ++exact;
    }
    const int64_t allListed = tickMs() - lastStarted;
    std::printf(
        "presence, %d nodes%s: %d list exactly the %d others, %.2f s after the last one "
        "started\n",
        count, baseline ? " (half of them the baseline)" : "", exact, count - 1,
        static_cast<double>(allListed) / 1000.0);

    // For a profiler that follows: the nodes are the children of this process.
    std::fprintf(stderr, "idle phase starts\n");
    std::this_thread::sleep_for(2s);
    old.start();
    built.start();
    const int64_t t0 = tickMs();
    std::this_thread::sleep_for(10s);
    const double wallUs = 1000.0 * static_cast<double>(tickMs() - t0);
    if (!old.nodes.empty()) old.report(count, wallUs);
    built.report(count, wallUs);
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("presence scale benchmark skipped: %s\n", why.c_str());
        return 0;
    }
    raiseOpenFileLimit();
    const char* sizes = std::getenv("PARLORA_BENCH_SCALE");
    std::stringstream list(sizes ? sizes : "100,250,500");
    for (std::string size; std::getline(list, size, ',');)
        if (int count = std::atoi(size.c_str()); count >= 2)
            presenceAt(count, std::getenv("PARLORA_BENCH_BASELINE_PEER"));
    return 0;
}
