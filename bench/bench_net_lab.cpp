// Network figures measured in the lab (needs root; prints why when it cannot
// run): a 1 GiB file between two nodes beside a plain TCP copy of the same
// bytes over the same link, presence among 100 nodes, and one text fanned
// out to 99 peers. Figures only; nothing here passes or fails.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// Runs two independent measurements, each in a lab of its own that is gone before the next begins.
// fileTransfer times a plain socket copy and then the nodes' own transfer of the same file, and
// reports their ratio and peak memory. presenceAndFanOut starts many nodes, times how long their
// user lists take to fill, samples the idle CPU use of node 0 and then times one public text from
// it. Node results are read from the events each node reports, with a time limit on each wait.
constexpr int64_t kFileBytes = int64_t{1} << 30;

bool writeFile(const std::string& path, int64_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 2654435761u >> 24);
    bool ok = true;
    // Writes whole 1 MiB chunks, so a size that is no multiple of that is rounded up; 1 GiB is
    // exactly 1024 chunks.
    for (int64_t done = 0; ok && done < bytes; done += static_cast<int64_t>(chunk.size()))
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    // fclose comes first so that the file is closed even after a failed write, and so that an
    // error in flushing the last data counts as failure.
    return std::fclose(f) == 0 && ok;
}

// The baseline: the same bytes from file to socket to file, 64 KiB at a time.
double plainCopyMiBs(const Lab& lab, const std::string& from, const std::string& to) {
    // Tells the sender that the port is open; connecting earlier could be refused.
    std::atomic<bool> listening{false};
    int64_t start = 0, end = 0;
    std::thread receiver = lab.spawnInHost(1, [&] {
        int listener = listenTcp(45000);
        listening = true;
        int s = ::accept(listener, nullptr, nullptr);
        SockReader r(s);
        std::FILE* out = std::fopen(to.c_str(), "wb");
        r.readToFile(out, kFileBytes);
        std::fclose(out);
        // Taken after fclose, so handing the last buffered bytes to the system is part of the
        // time.
        end = tickMs();
        closeSock(s);
        closeSock(listener);
    });
    while (!listening) std::this_thread::sleep_for(10ms);
    lab.inHost(0, [&] {
        int s = connectTo(lab.ip(1), 45000);
        std::FILE* in = std::fopen(from.c_str(), "rb");
        std::string chunk(kChunkBytes, '\0');
        // The clock starts once the connection stands and the file is open, so neither is counted.
        start = tickMs();
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
            sendAllSock(s, chunk.data(), n);
        std::fclose(in);
        closeSock(s);
    });
    // start and end are written on the two sides of the copy; the join makes end ready to read.
    receiver.join();
    std::remove(to.c_str());
    // 1024 is the file size in MiB and must follow kFileBytes, here and in fileTransfer. A copy of
    // 2048 ms gives 500 MiB/s; the lower bound of 1 ms prevents a division by zero.
    return 1024.0 * 1000.0 / static_cast<double>(std::max<int64_t>(1, end - start));
}

void fileTransfer() {
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    const std::string path = a.root() + "/big.bin";
    if (!writeFile(path, kFileBytes)) {
        std::printf("file transfer: cannot write the test file\n");
        return;
    }
    // Both nodes should list each other before the file is sent to b by its cid.
    b.waitFor([](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; },
              10s);
    a.waitFor([](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; },
              10s);
    // The faster of two plain runs, so a cold page cache never flatters Parlora.
    const double plain = std::max(plainCopyMiBs(lab, path, b.root() + "/plain.bin"),
                                  plainCopyMiBs(lab, path, b.root() + "/plain.bin"));
    const int64_t start = tickMs();
    a.send({{"cmd", "sendfile"}, {"conv", b.cid()}, {"path", path}, {"photo", "0"}});
    auto got = b.waitFor(
        [](const Event& e) {
            return e.view("event") == "message" && e.view("fileName") == "big.bin";
        },
        300s);
    const int64_t ms = tickMs() - start;
    // Without the message within 300 s the speed, and with it the ratio, is printed as 0.
    const double parlora =
        got ? 1024.0 * 1000.0 / static_cast<double>(std::max<int64_t>(1, ms)) : 0;
    std::printf(
        "file transfer 1 GiB: plain TCP copy %.0f MiB/s, Parlora %.0f MiB/s, ratio %.2f (goal >= "
        "0.90)\n",
        plain, parlora, parlora / plain);
    std::printf("  peak resident memory: sender %ld MiB, receiver %ld MiB (goal <= 64 each)\n",
                procStatusField(a.pid(), "VmHWM") / 1024, procStatusField(b.pid(), "VmHWM") / 1024);
    if (got) std::remove(got->get("filePath").c_str());
    std::remove(path.c_str());
}

void presenceAndFanOut(int count) {
    Lab lab(count);
    std::vector<std::unique_ptr<LabNode>> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_unique<LabNode>(lab, i, std::to_string(i) + "N"));
    const int64_t lastStarted = tickMs();
    int64_t allListed = -1;
    int complete = 0;
    for (auto& n : nodes)
        if (n->waitFor(
                [&](const Event& e) {
                    return e.view("event") == "users" && e.getInt("count") == count - 1;
                },
                30s))
            ++complete;
    // The nodes are waited for in turn, so this is when the last wait ended, including up to 30 s
    // for each node whose list stayed incomplete.
    allListed = tickMs() - lastStarted;
    std::printf(
        "presence, %d nodes: %d list all %d others, %.2f s after the last one started (goal <= 4 "
        "s)\n",
        count, complete, count - 1, static_cast<double>(allListed) / 1000.0);

    std::this_thread::sleep_for(2s);
    const long before = procCpuMs(nodes[0]->pid());
    const int64_t t0 = tickMs();
    std::this_thread::sleep_for(10s);
    const long used = procCpuMs(nodes[0]->pid()) - before;
    // CPU time over wall time: 50 ms used in 10,000 ms is 0.5 %.
    const double percent = 100.0 * static_cast<double>(used) / static_cast<double>(tickMs() - t0);
    std::printf("  idle node among %d: %.2f %% of a core (goal <= 0.5 %%)\n", count, percent);

    std::vector<size_t> marks;
    // Marks are taken before the send, one per node at the same index, so each wait starts from
    // the events that follow.
    for (auto& n : nodes) marks.push_back(n->eventCount());
    const int64_t start = tickMs();
    nodes[0]->send({{"cmd", "send"}, {"conv", "public"}, {"text", "fan-out"}});
    int reached = 0;
    int64_t last = 0;
    // Starts at 1 because node 0 is the sender.
    for (int i = 1; i < count; ++i) {
        if (nodes[i]->waitFor(
                [](const Event& e) {
                    return e.view("event") == "message" && e.view("text") == "fan-out";
                },
                10s, marks[i])) {
            ++reached;
            // Overwritten by each node that got the text, so it ends as the time of the last
            // successful wait; a node before it that timed out adds its 10 s.
            last = tickMs() - start;
        }
    }
    std::printf("fan-out: one text reached %d of %d peers, the last after %.3f s (goal <= 0.5 s)\n",
                reached, count - 1, static_cast<double>(last) / 1000.0);
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("network lab benchmarks skipped: %s\n", why.c_str());
        return 0;
    }
    raiseOpenFileLimit();
    const char* nodes = std::getenv("PARLORA_BENCH_NODES");
    // atoi gives 0 for text that is no number; the minimum of 2 leaves the sender at least one
    // peer.
    const int count = nodes ? std::max(2, std::atoi(nodes)) : 100;
    fileTransfer();
    presenceAndFanOut(count);
    return 0;
}
