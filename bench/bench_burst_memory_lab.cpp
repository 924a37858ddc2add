// What a burst leaves behind, in the network lab (needs root; prints why when
// it cannot run): the sender's and the receiver's anonymous memory (from
// /proc/PID/smaps_rollup) and threads before, right after and 5 s after
// 20,000 texts from one node to another, and the receiver's after 20 files.
// With PARLORA_BENCH_BASELINE_PEER naming another parlora-peer (an older
// build), the same runs with that one first, as the baseline. Figures only;
// nothing here passes or fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/clock.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// Also the number of message events the first wait in run asks for, so the burst counts as
// complete only when every text has shown up.
constexpr int kTexts = 20000;
constexpr int kFiles = 20;
constexpr int64_t kFileBytes = 1 << 20;

// The value is what the kernel gives in kB. The key "Anonymous:" is 10 characters long, so atol
// starts right behind it, skips the blanks and stops at the unit. A process that has gone or a
// file that cannot be read gives -1.
long anonKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Anonymous:", 0) == 0) return std::atol(line.c_str() + 10);
    return -1;
}

std::string figures(const LabNode& n) {
    char out[96];
    std::snprintf(out, sizeof out, "%.1f MiB, %ld threads",
                  static_cast<double>(anonKb(n.pid())) / 1024.0,
                  procStatusField(n.pid(), "Threads"));
    return out;
}

// True only when the whole chunk was written and the close succeeded. fclose stands first in the
// return so that the file is closed after a short write too.
bool writeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk(static_cast<size_t>(kFileBytes), '\0');
    // The product is shifted before the cast keeps its low 8 bits, so byte i is bits 24 to 31 of
    // the product: 0 for i = 0, 158 for i = 1. Every file gets the same content.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 2654435761u >> 24);
    const bool ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    return std::fclose(f) == 0 && ok;
}

// The predicate does the counting as a side effect, so it relies on being shown each event from
// `mark` on once. When the timeout ends the wait first, the smaller count reached by then is
// returned.
int countMessages(LabNode& n, size_t mark, int want, std::chrono::seconds timeout) {
    int got = 0;
    n.waitFor(
        [&](const Event& e) {
            got += e.view("event") == "message";
            return got == want;
        },
        timeout, mark);
    return got;
}

void run(const char* label) {
    // The lab is declared before its nodes, so the nodes are destroyed first. Each call builds
    // both anew, and the second run starts with fresh processes.
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    for (LabNode* n : {&a, &b})
        n->waitFor(
            [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; },
            10s);
    std::fprintf(stderr, "sender pid %d, receiver pid %d\n", static_cast<int>(a.pid()),
                 static_cast<int>(b.pid()));
    std::this_thread::sleep_for(2s);
    std::printf("%s: idle: sender %s, receiver %s\n", label, figures(a).c_str(),
                figures(b).c_str());

    // Taken before the first send, because texts arrive while the loop is still sending and would
    // otherwise be missed.
    size_t mark = b.eventCount();
    const int64_t start = tickMs();
    for (int i = 0; i < kTexts; ++i)
        a.send({{"cmd", "send"}, {"conv", b.cid()}, {"text", "burst " + std::to_string(i)}});
    const int arrived = countMessages(b, mark, kTexts, 120s);
    std::printf("  %d of %d texts arrived in %.2f s; right after: sender %s, receiver %s\n",
                arrived, kTexts, static_cast<double>(tickMs() - start) / 1000.0, figures(a).c_str(),
                figures(b).c_str());
    std::this_thread::sleep_for(5s);
    std::printf("  5 s later: sender %s, receiver %s\n", figures(a).c_str(), figures(b).c_str());

    // A new mark keeps the texts already counted out of the file count; both kinds are counted by
    // the same "message" event.
    mark = b.eventCount();
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = a.root() + "/file" + std::to_string(i) + ".bin";
        // A failed write ends this run without its file figures; the lines printed before stay
        // valid.
        if (!writeFile(path)) return;
        a.send({{"cmd", "sendfile"}, {"conv", b.cid()}, {"path", path}, {"photo", "0"}});
    }
    const int files = countMessages(b, mark, kFiles, 60s);
    std::printf("  %d of %d files of 1 MiB received; right after: receiver %s\n", files, kFiles,
                figures(b).c_str());
    std::this_thread::sleep_for(5s);
    std::printf("  5 s later: receiver %s\n", figures(b).c_str());
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("burst memory benchmark skipped: %s\n", why.c_str());
        return 0;
    }
    if (const char* baseline = std::getenv("PARLORA_BENCH_BASELINE_PEER")) {
        setLabPeerProgram(baseline);
        run("baseline");
        setLabPeerProgram("");
    }
    run("this build");
    return 0;
}
