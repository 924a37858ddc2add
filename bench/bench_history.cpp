// The history file and the store at scale: 100,000 messages, about 25 MB of
// history. Figures: loading the file; the window thread's time in
// appendMessage beside the plain full rewrite per change measured in the same
// run; how soon the file holds a new message; resident memory per message.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/sample_text.h"
#include "conversations/store.h"
#include "core/files.h"
#include "core/registries.h"
#include "platform/image.h"
#include "storage/history.h"
#include "storage/history_codec.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kPhotoFiles = 10;

std::string g_dir;

// A mix like a busy office's: texts of every length, a quote now and then,
// files, and one photo in a hundred (ten picture files on disk).
Msg corpusMessage(int i) {
    Msg m;
    m.cid = sampleCid(i % 7);
    m.name = i % 2 ? "张伟" : "Lina";
    m.mid = m.cid + "-17664" + std::to_string(10000 + i) + "-" + std::to_string(i);
    m.time = "14:0" + std::to_string(i % 10);
    m.conv = i % 4 < 2 ? "public" : i % 4 == 2 ? "group:" + sampleCid(20) : sampleCid(i % 7);
    m.av = i % 4;
    if (i % 100 == 7) {
        m.kind = "photo";
        m.fileName = "IMG_" + std::to_string(i % kPhotoFiles) + ".png";
        m.filePath = g_dir + "/photos/" + m.fileName;
        m.fileSize = 48213;
    } else if (i % 20 == 3) {
        m.kind = "file";
        m.fileName = "季度报告-终稿.pdf";
        m.filePath = "/home/user/Downloads/parlora/季度报告-终稿.pdf";
        m.fileSize = 2483712;
    } else {
        m.text = kSampleTexts[i % kSampleTextCount];
    }
    if (i % 10 == 0) {
        m.quoteName = "王芳";
        m.quoteText = "明天的会改到几点？";
        m.quoteId = sampleCid(1) + "-1766400000-3";
    }
    return m;
}

void discardStore() {
    for (Msg* m : g_msgs) delete m;
    g_msgs.clear();
    g_convNames.clear();
    g_unread.clear();
}

long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A data folder of the bench's own with the history of kMessages and the photos.
void makeCorpus() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlora-bench-XXXXXX").string();
    g_dir = ::mkdtemp(tmpl.data());
    ::setenv("XDG_DATA_HOME", g_dir.c_str(), 1);
    std::filesystem::create_directories(g_dir + "/photos");
    for (int i = 0; i < kPhotoFiles; ++i)
        newBitmap(1600, 1200)
            .save(QString::fromStdString(g_dir + "/photos/IMG_" + std::to_string(i) + ".png"));
    g_myCid = sampleCid(99);
    std::string file;
    for (int i = 0; i < kMessages; ++i) appendHistoryLine(file, corpusMessage(i));
    writeFileAtomic(historyPath(), file);
}

// The store as a user with a long history has it after start-up.
void loadCorpus() {
    discardStore();
    flushHistory();
    loadHistory();
    flushHistory();
}

void BM_LoadHistory(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        discardStore();
        flushHistory();
        state.ResumeTiming();
        loadHistory();
    }
    state.counters["messages"] = static_cast<double>(g_msgs.size());
    state.counters["file_MB"] = static_cast<double>(fileSizeOf(historyPath())) / 1e6;
    flushHistory();
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StoreResidentMemory(benchmark::State& state) {
    long before = 0, after = 0;
    for (auto _ : state) {
        discardStore();
        flushHistory();
        malloc_trim(0);
        before = residentBytes();
        loadHistory();
        flushHistory();
        malloc_trim(0);
        after = residentBytes();
    }
    state.counters["bytes_per_msg"] =
        static_cast<double>(after - before) / static_cast<double>(g_msgs.size());
    state.counters["file_bytes_per_msg"] =
        static_cast<double>(fileSizeOf(historyPath())) / static_cast<double>(g_msgs.size());
}
BENCHMARK(BM_StoreResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void reportSpread(benchmark::State& state, std::vector<double> ms, const std::string& prefix) {
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "median_ms"] = ms[ms.size() / 2];
    state.counters[prefix + "p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters[prefix + "max_ms"] = ms.back();
}

// Back-to-back arrivals into the shown conversation of a full store.
void BM_AppendMessage(benchmark::State& state) {
    loadCorpus();
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        auto m = std::make_unique<Msg>(corpusMessage(i++));
        m->conv = g_currentConv;
        const auto t0 = std::chrono::steady_clock::now();
        appendMessage(std::move(m), false);
        ms.push_back(msSince(t0));
        state.SetIterationTime(ms.back() / 1000);
    }
    flushHistory();
    reportSpread(state, ms, "");
}
BENCHMARK(BM_AppendMessage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The baseline: every change encodes and writes the whole store on the
// window thread before it goes on.
void BM_PlainFullRewrite(benchmark::State& state) {
    loadCorpus();
    for (auto _ : state) {
        std::string file;
        file.reserve(static_cast<size_t>(kMessages) * 300);
        for (const Msg* m : g_msgs) appendHistoryLine(file, *m);
        benchmark::DoNotOptimize(writeFileAtomic(historyPath(), historyTmpPath(), file));
    }
}
BENCHMARK(BM_PlainFullRewrite)->Unit(benchmark::kMillisecond)->Iterations(10);

// From arrival until history.txt holds the message: with the writer idle,
// and arriving just after another message's write began (the worst case:
// that write ends first, then one more carries it).
void BM_ArrivalToDisk(benchmark::State& state) {
    loadCorpus();
    std::vector<double> idle, busy;
    int i = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        appendMessage(std::make_unique<Msg>(corpusMessage(i++)), false);
        flushHistory();
        idle.push_back(msSince(t0));

        appendMessage(std::make_unique<Msg>(corpusMessage(i++)), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t0 = std::chrono::steady_clock::now();
        appendMessage(std::make_unique<Msg>(corpusMessage(i++)), false);
        flushHistory();
        busy.push_back(msSince(t0));
    }
    reportSpread(state, idle, "idle_");
    reportSpread(state, busy, "busy_");
}
BENCHMARK(BM_ArrivalToDisk)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    makeCorpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    flushHistory();
    discardStore();
    std::filesystem::remove_all(g_dir);
    return 0;
}
