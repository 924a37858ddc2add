// The headless node from its start to its "ready" line with a long history
// (PARLORA_BENCH_MESSAGES, default 1,000,000, in the realistic mix of
// history_corpus.h), beside the same start with no history, in the same run.
// Each start is a fresh parlora-peer in a lab host (root), so its presence
// stays inside the lab; the figure includes entering the namespace, which
// the baseline pays too.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/history_corpus.h"
#include "core/files.h"
#include "tests/lab/lab.h"

namespace {

constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

int messageCount() {
    const char* v = std::getenv("PARLORA_BENCH_MESSAGES");
    return v ? std::atoi(v) : 1000000;
}

// HOME and XDG folders with settings and, when asked, the history.
std::string makeRoot(const std::string& base, const std::string& name, int messages) {
    const std::string root = base + "/" + name;
    for (const char* sub : {"home", "data/parlora", "cache", "config", "run", "downloads", "photos"})
        std::filesystem::create_directories(root + "/" + sub);
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    std::ofstream(root + "/data/parlora/settings.txt")
        << "name=Bench\ncid=" << sampleCid(99) << "\nav=0\nhasAvatar=0\nnotify=0\n";
    if (messages > 0) {
        for (int i = 0; i < kCorpusPhotoFiles; ++i)
            newBitmap(640, 480).save(
                QString::fromStdString(root + "/photos/IMG_" + std::to_string(i) + ".jpg"));
        writeFileAtomic(root + "/data/parlora/history.txt",
                        corpusFile(messages, root + "/photos"));
    }
    return root;
}

// Milliseconds from fork to the node's first output line (its ready event);
// negative on failure. The node is killed afterwards.
double startToReady(const Lab& lab, const std::string& root) {
    std::vector<std::string> args = {"ip", "netns", "exec", lab.ns(0), "env",
                                     "HOME=" + root + "/home",
                                     "XDG_DATA_HOME=" + root + "/data",
                                     "XDG_CACHE_HOME=" + root + "/cache",
                                     "XDG_CONFIG_HOME=" + root + "/config",
                                     "XDG_RUNTIME_DIR=" + root + "/run",
                                     "XDG_DOWNLOAD_DIR=" + root + "/downloads", PARLORA_PEER_PATH};
    int toNode[2], fromNode[2];
    if (pipe(toNode) != 0 || pipe(fromNode) != 0) return -1;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toNode[0], 0);
        dup2(fromNode[1], 1);
        close(toNode[1]);
        close(fromNode[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(toNode[0]);
    close(fromNode[1]);
    FILE* out = fdopen(fromNode[0], "r");
    char line[4096] = {};
    bool ready = false;
    while (!ready && std::fgets(line, sizeof line, out))
        ready = std::strstr(line, "\"ready\"") != nullptr;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    close(toNode[1]);  // end of input: the node waits for its history and exits
    std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    return ready ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

double medianStart(const Lab& lab, const std::string& root) {
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run)
        if (double t = startToReady(lab, root); t >= 0) ms.push_back(t);
    return median(ms);
}

}  // namespace

int main() {
    if (std::string why = labUnavailableReason(); !why.empty()) {
        std::printf("bench_node_startup skipped: %s\n", why.c_str());
        return 0;
    }
    const int messages = messageCount();
    Lab lab(1);
    const std::string empty = makeRoot(lab.dir(), "empty", 0);
    const std::string full = makeRoot(lab.dir(), "full", messages);
    const double baseline = medianStart(lab, empty);
    const double big = medianStart(lab, full);
    std::printf("headless node, start to ready, median of %d fresh processes\n", kRuns);
    std::printf("%-32s %10.0f ms\n", "empty history (baseline)", baseline);
    std::printf("%-32s %10.0f ms   (history.txt %.0f MB)\n",
                (std::to_string(messages) + " stored messages").c_str(), big,
                static_cast<double>(fileSizeOf(full + "/data/parlora/history.txt")) / 1e6);
    std::printf("goal: <= 1000 ms with 1,000,000 stored\n");
    return 0;
}
