// Start-up of the desktop program to its first painted main window, and its
// resident memory, with a long history: 100,000 stored messages (or
// PARLORA_BENCH_MESSAGES), a fifth of them in the conversation that opens
// (the public square), one in a hundred of all photos. Beside it, the same start-up with an empty
// history, measured in the same run. Each start is a fresh process (this program run again with
// --child), offscreen and without the network: the figures cover loading
// libraries, settings, history, building and laying out every window, and
// the first paint with its photo previews; the time in loadHistory is shown
// apart from the rest. After the first paint, the CPU time the process spends
// (every thread) until it has been idle for 2 s, and when that idle began.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/feature_wiring.h"
#include "app/startup.h"
#include "bench/sample_text.h"
#include "core/events.h"
#include "core/files.h"
#include "core/registries.h"
#include "net/network.h"
#include "storage/history.h"
#include "storage/history_codec.h"
#include "ui/chat_view.h"
#include "ui/desktop_start.h"
#include "ui/main_window.h"

namespace {

// PARLORA_BENCH_MESSAGES sets the size (one in five in the opening conversation).
const int kMessages = std::getenv("PARLORA_BENCH_MESSAGES")
                          ? std::max(1000, std::atoi(std::getenv("PARLORA_BENCH_MESSAGES")))
                          : 100000;
const int kCurrent = kMessages / 5;   // in "public", the conversation the window opens on
const int kPhotos = kMessages / 100;  // of those
constexpr int kPhotoFiles = 10;
// PARLORA_BENCH_RUNS sets the fresh processes per history (5).
const int kRuns = std::getenv("PARLORA_BENCH_RUNS")
                      ? std::max(1, std::atoi(std::getenv("PARLORA_BENCH_RUNS")))
                      : 5;

using Clock = std::chrono::steady_clock;

long residentKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Samples the process's CPU time every 100 ms from its start; a sample with
// more than 5 ms of it is busy. Done once 2 s pass without a busy sample (or
// after 300 s): the CPU and the time from the start to the last busy sample.
class IdleWatch {
  public:
    explicit IdleWatch(std::function<void(double cpu, double busyMs)> done)
        : done_(std::move(done)) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
    }
    void start() {
        t0_ = lastBusy_ = Clock::now();
        cpu0_ = lastCpu_ = busyCpu_ = cpuSeconds();
        timer_.start();
    }

  private:
    void sample() {
        const auto now = Clock::now();
        const double cpu = cpuSeconds();
        if (cpu - lastCpu_ > 0.005) {
            lastBusy_ = now;
            busyCpu_ = cpu;
        }
        lastCpu_ = cpu;
        if (now - lastBusy_ < std::chrono::seconds(2) && now - t0_ < std::chrono::seconds(300))
            return;
        timer_.stop();
        done_(busyCpu_ - cpu0_, std::chrono::duration<double, std::milli>(lastBusy_ - t0_).count());
    }
    std::function<void(double, double)> done_;
    QTimer timer_;
    Clock::time_point t0_, lastBusy_;
    double cpu0_ = 0, lastCpu_ = 0, busyCpu_ = 0;
};

// --- child: one start of the program ---------------------------------------

int runChild(int argc, char** argv) {
    const auto t0 = Clock::now();
    QApplication app(argc, argv);
    if (!runStartup(argc, argv, [] {})) return 2;
    wireFeatures();
    // The session without the network: the sink, the stored history, the panel.
    SessionCalls calls;
    double loadMs = 0;  // of the start-up, the history's loading
    calls.start = [&loadMs] {
        openEventSink();
        const auto l0 = Clock::now();
        loadHistory();
        loadMs = std::chrono::duration<double, std::milli>(Clock::now() - l0).count();
        refreshUsersUi();
    };
    double firstPaintMs = 0;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && onPaint) {
                QTimer::singleShot(0, onPaint);  // runs once this paint has finished
                onPaint = nullptr;
            }
            return false;
        }
    } watch;
    // After the first paint: the longest the window thread went without
    // serving a 5 ms timer over the next 3 s (idle work must come in slices).
    QTimer ticker;
    ticker.setInterval(5);
    auto lastTick = Clock::now();
    double maxStallMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        maxStallMs =
            std::max(maxStallMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    long firstRss = 0;
    double idleCpu = 0, busyMs = 0;
    bool stallDone = false, idleDone = false;
    // Then screens of the big conversation, bottom to top (at most 2,000),
    // so that photo previews have been decoded through the bounded cache.
    auto finish = [&] {
        if (!stallDone || !idleDone) return;
        int screens = 0;
        for (int y = g_chat->scrollOffset(); y > g_chat->contentTop() && screens < 2000;
             y -= g_chat->height(), ++screens) {
            g_chat->setScrollOffset(y);
            g_chat->grab();
        }
        std::printf("%.1f %ld %ld %ld %zu %.1f %.1f %.3f %.0f\n", firstPaintMs, firstRss,
                    residentKb("VmRSS:"), residentKb("VmHWM:"), g_msgs.size(), maxStallMs, loadMs,
                    idleCpu, busyMs);
        std::fflush(stdout);
        flushHistory();
        _exit(0);
    };
    IdleWatch idle([&](double cpu, double ms) {
        idleCpu = cpu;
        busyMs = ms;
        idleDone = true;
        finish();
    });
    watch.onPaint = [&] {
        firstPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        firstRss = residentKb("VmRSS:");
        std::printf("painted\n");  // the parent stops its clock here
        std::fflush(stdout);
        idle.start();
        lastTick = Clock::now();
        ticker.start();
        QTimer::singleShot(3000, [&] {
            ticker.stop();
            stallDone = true;
            finish();
        });
    };
    startDesktop(calls);
    g_main->installEventFilter(&watch);
    return app.exec();
}

// --- parent: the corpus and the runs ---------------------------------------

std::string makeDataFolder(const std::string& root, bool withHistory) {
    const std::string data = root + "/parlora";
    std::filesystem::create_directories(data);
    std::ofstream(data + "/settings.txt")
        << "name=Bench\ncid=" << sampleCid(99) << "\nav=0\nhasAvatar=0\nnotify=0\n";
    if (!withHistory) return data;
    std::filesystem::create_directories(root + "/photos");
    for (int i = 0; i < kPhotoFiles; ++i) {
        QImage img(1600, 1200, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 36, 160, 220));
        img.save(QString::fromStdString(root + "/photos/IMG_" + std::to_string(i) + ".jpg"));
    }
    std::string file;
    int photos = 0;
    for (int i = 0; i < kMessages; ++i) {
        Msg m;
        m.cid = sampleCid(i % 7);
        m.name = i % 2 ? "张伟" : "Lina";
        m.mid = m.cid + "-1766400000-" + std::to_string(i);
        m.time = "14:0" + std::to_string(i % 10);
        // Every fifth message is in the square; the rest in a group and private chats.
        const bool current = i % (kMessages / kCurrent) == 0;
        m.conv = current ? "public" : i % 3 ? "group:" + sampleCid(20) : sampleCid(i % 7);
        if (current && photos < kPhotos && i % (kMessages / kPhotos) == 0) {
            ++photos;
            m.kind = MsgKind::Photo;
            m.fileName = "IMG_" + std::to_string(i % kPhotoFiles) + ".jpg";
            m.filePath = root + "/photos/" + m.fileName;
            m.fileSize = 480000;
        } else {
            m.text = kSampleTexts[i % kSampleTextCount];
        }
        if (i % 10 == 1) {
            m.quoteName = "王芳";
            m.quoteText = "明天的会改到几点？";
        }
        appendHistoryLine(file, m);
    }
    writeFileAtomic(data + "/history.txt", file);
    return data;
}

struct Figures {
    std::vector<double> ms, inProcessMs, firstRssMb, rssMb, peakMb, stallMs, loadMs, restMs,
        idleCpuS, busyMs;
    size_t messages = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Figures runStarts(const char* self, const std::string& root) {
    Figures f;
    for (int run = 0; run < kRuns; ++run) {
        int out[2];
        if (pipe(out) != 0) break;
        const auto t0 = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            setenv("XDG_DATA_HOME", root.c_str(), 1);
            setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(self, self, "--child", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[512] = {};
        const bool painted =
            std::fgets(line, sizeof line, in) && std::strcmp(line, "painted\n") == 0;
        const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        double inProcess = 0, stall = 0, load = 0, idleCpu = 0, busy = 0;
        long first = 0, rss = 0, peak = 0;
        const bool rest =
            painted && std::fgets(line, sizeof line, in) &&
            std::sscanf(line, "%lf %ld %ld %ld %zu %lf %lf %lf %lf", &inProcess, &first, &rss,
                        &peak, &f.messages, &stall, &load, &idleCpu, &busy) == 9;
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!rest) {
            std::fprintf(stderr, "start %d failed (status %d)\n", run, status);
            continue;
        }
        f.ms.push_back(wallMs);
        f.inProcessMs.push_back(inProcess);
        f.firstRssMb.push_back(first / 1024.0);
        f.rssMb.push_back(rss / 1024.0);
        f.peakMb.push_back(peak / 1024.0);
        f.stallMs.push_back(stall);
        f.loadMs.push_back(load);
        f.restMs.push_back(inProcess - load);
        f.idleCpuS.push_back(idleCpu);
        f.busyMs.push_back(busy);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return runChild(argc, argv);
    // For a profiler: only the long history's folder, which a child can then
    // be started on by hand (XDG_DATA_HOME=DIR, QT_QPA_PLATFORM=offscreen).
    if (argc > 2 && std::string(argv[1]) == "--prepare") {
        makeDataFolder(argv[2], true);
        return 0;
    }

    std::string tmpl =
        (std::filesystem::temp_directory_path() / "parlora-ui-bench-XXXXXX").string();
    const std::string base = ::mkdtemp(tmpl.data());
    const std::string empty = base + "/empty", full = base + "/full";
    makeDataFolder(empty, false);
    makeDataFolder(full, true);
    for (const std::string& root : {empty, full}) {
        std::filesystem::create_directories(root + "/run");
        std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    }

    const Figures baseline = runStarts(argv[0], empty);
    const Figures big = runStarts(argv[0], full);
    std::printf("start-up to the first painted main window, median of %d fresh processes\n", kRuns);
    std::printf("%-30s %12s %12s %12s %12s %12s %14s %10s %14s %14s %12s\n", "", "from fork",
                "from main", "of it: load", "all but load", "RSS there", "RSS all shown",
                "peak RSS", "stall after", "CPU after", "busy after");
    auto row = [](const char* name, const Figures& f) {
        std::printf(
            "%-30s %9.0f ms %9.0f ms %9.0f ms %9.0f ms %9.0f MB %11.0f MB %7.0f MB %11.0f ms "
            "%12.2f s %9.0f ms\n",
            name, median(f.ms), median(f.inProcessMs), median(f.loadMs), median(f.restMs),
            median(f.firstRssMb), median(f.rssMb), median(f.peakMb), median(f.stallMs),
            median(f.idleCpuS), median(f.busyMs));
    };
    row("empty history (baseline)", baseline);
    row(("history of " + std::to_string(big.messages) + " messages").c_str(), big);
    std::printf(
        "goals: first paint <= 1500 ms, resident memory <= 400 MB; with 1,000,000 stored\n"
        "(PARLORA_BENCH_MESSAGES=1000000) first paint <= 1000 ms, no stall over 50 ms,\n"
        "CPU after the first paint (until idle for 2 s) <= 1 s, busy after it < 2 s\n");
    std::filesystem::remove_all(base);
    return 0;
}
