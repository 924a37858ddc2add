// The history file and the store at scale: PARLORA_BENCH_MESSAGES (default
// 1,000,000) messages in the realistic mix of history_corpus.h. Figures, each
// beside its baseline from the same run: loading the file; resident memory
// per stored message (the mix and short texts) beside the record layout and
// writer copy of before (every field a std::string, every line held again);
// the window thread's time in appendMessage and the disk bytes written per
// appended message beside a plain full rewrite per change; deleting one
// message (the window thread's part, and until the file holds it, beside the
// plain full rewrite); how soon the file holds a new message.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/history_corpus.h"
#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/files.h"
#include "core/registries.h"
#include "platform/image.h"
#include "storage/history.h"
#include "storage/history_codec.h"

namespace {

std::string g_dir;
int g_messages = 1000000;

std::string photoDir() {
    return g_dir + "/photos";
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

// Bytes this process handed to write calls, and bytes it sent to storage.
struct IoCount {
    long long wchar = 0, writeBytes = 0;
};
IoCount ioNow() {
    IoCount c;
    std::ifstream in("/proc/self/io");
    std::string key;
    long long v;
    while (in >> key >> v) {
        if (key == "wchar:") c.wchar = v;
        if (key == "write_bytes:") c.writeBytes = v;
    }
    return c;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void writeCorpus(bool shortTexts) {
    flushHistory();
    writeFileAtomic(historyPath(), corpusFile(g_messages, photoDir(), shortTexts));
}

// A data folder of the bench's own with the history and the photos.
void makeCorpus() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlora-bench-XXXXXX").string();
    g_dir = ::mkdtemp(tmpl.data());
    ::setenv("XDG_DATA_HOME", g_dir.c_str(), 1);
    std::filesystem::create_directories(photoDir());
    for (int i = 0; i < kCorpusPhotoFiles; ++i)
        newBitmap(1600, 1200)
            .save(QString::fromStdString(photoDir() + "/IMG_" + std::to_string(i) + ".jpg"));
    g_myCid = sampleCid(99);
    makeDirs(g_dir + "/parlora", 0700);
    writeCorpus(false);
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
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The record of before: every text field a std::string, and the writer's
// copy of every line.
struct FormerRecord {
    std::string fields[18];
    char rest[736 - sizeof(fields)];
};
static_assert(sizeof(FormerRecord) == 736);

long formerBytes() {
    malloc_trim(0);
    const long before = residentBytes();
    std::vector<FormerRecord*> records;
    records.reserve(g_msgs.size());
    std::string lines;
    for (const Msg* m : g_msgs) {
        auto* r = new FormerRecord;
        const MsgText* src[] = {&m->cid,        &m->name,       &m->text,          &m->fileName,
                                &m->quoteName,  &m->quoteText,  &m->time,          &m->mid,
                                &m->quoteId,    &m->conv,       &m->groupName,     &m->groupOwner,
                                &m->groupAnnounce, &m->groupId, &m->groupMembers,  &m->groupNames};
        for (int f = 0; f < 16; ++f) r->fields[f] = src[f]->str();
        r->fields[16] = std::string(m->kind.wire());
        r->fields[17] = m->filePath;
        records.push_back(r);
        appendHistoryLine(lines, *m);
    }
    std::vector<size_t> ends(g_msgs.size());
    malloc_trim(0);
    const long after = residentBytes();
    benchmark::DoNotOptimize(ends.data());
    for (FormerRecord* r : records) delete r;
    return after - before;
}

// Arg 0: the realistic mix; 1: every text a few bytes long.
void BM_StoreResidentMemory(benchmark::State& state) {
    const bool shortTexts = state.range(0) == 1;
    writeCorpus(shortTexts);
    long before = 0, after = 0, former = 0;
    for (auto _ : state) {
        discardStore();
        flushHistory();
        malloc_trim(0);
        before = residentBytes();
        loadHistory();
        flushHistory();
        malloc_trim(0);
        after = residentBytes();
        former = formerBytes();
    }
    const double n = static_cast<double>(g_msgs.size());
    state.counters["bytes_per_msg"] = static_cast<double>(after - before) / n;
    state.counters["before_bytes_per_msg"] = static_cast<double>(former) / n;
    state.counters["file_bytes_per_msg"] = static_cast<double>(fileSizeOf(historyPath())) / n;
    state.counters["sizeof_Msg"] = sizeof(Msg);
    discardStore();
    writeCorpus(false);
}
BENCHMARK(BM_StoreResidentMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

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
        auto m = std::make_unique<Msg>(corpusMessage(i++, photoDir()));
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
    IoCount io0 = ioNow();
    for (auto _ : state) {
        std::string file;
        file.reserve(static_cast<size_t>(fileSizeOf(historyPath())) + 4096);
        for (const Msg* m : g_msgs) appendHistoryLine(file, *m);
        benchmark::DoNotOptimize(writeFileAtomic(historyPath(), historyTmpPath(), file));
    }
    const IoCount io1 = ioNow();
    const double n = static_cast<double>(state.iterations());
    state.counters["written_bytes_per_change"] = static_cast<double>(io1.wchar - io0.wchar) / n;
    state.counters["disk_bytes_per_change"] =
        static_cast<double>(io1.writeBytes - io0.writeBytes) / n;
}
BENCHMARK(BM_PlainFullRewrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Messages arriving one at a time, each on disk before the next: what the
// writer writes per message beside the message's own line.
void BM_AppendDiskBytes(benchmark::State& state) {
    loadCorpus();
    int i = 0;
    long long lineBytes = 0;
    const IoCount io0 = ioNow();
    for (auto _ : state) {
        auto m = std::make_unique<Msg>(corpusMessage(i++, photoDir()));
        lineBytes += static_cast<long long>(encodeHistoryLine(*m).size());
        appendMessage(std::move(m), false);
        flushHistory();
    }
    const IoCount io1 = ioNow();
    const double n = static_cast<double>(state.iterations());
    state.counters["line_bytes"] = static_cast<double>(lineBytes) / n;
    state.counters["written_bytes_per_msg"] = static_cast<double>(io1.wchar - io0.wchar) / n;
    state.counters["disk_bytes_per_msg"] = static_cast<double>(io1.writeBytes - io0.writeBytes) / n;
    state.counters["written_per_line"] =
        static_cast<double>(io1.wchar - io0.wchar) / static_cast<double>(lineBytes);
}
BENCHMARK(BM_AppendDiskBytes)->Unit(benchmark::kMillisecond)->Iterations(200);

// One message in the middle deleted: the window thread's part, and the time
// until history.txt no longer holds it (the rewrite through history.tmp).
// The user's delete from the message menu (the message in hand, the
// question answered yes), and a removal by condition, which looks at every
// stored message, as the node's delete finding its message by id does.
void runDeletes(benchmark::State& state, const std::function<void(Msg*)>& remove) {
    loadCorpus();
    std::vector<double> window, toDisk;
    for (auto _ : state) {
        Msg* doomed = g_msgs[g_msgs.size() / 2];
        const auto t0 = std::chrono::steady_clock::now();
        remove(doomed);
        window.push_back(msSince(t0));
        flushHistory();
        toDisk.push_back(msSince(t0));
        state.SetIterationTime(toDisk.back() / 1000);
    }
    reportSpread(state, window, "window_");
    reportSpread(state, toDisk, "on_disk_");
}
void BM_DeleteOne(benchmark::State& state) {
    runDeletes(state, [](Msg* m) { deleteMessage(m); });
}
BENCHMARK(BM_DeleteOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
void BM_DeleteOneById(benchmark::State& state) {
    runDeletes(state, [](Msg* m) {
        const std::string mid = m->mid;
        removeMessagesIf([&](const Msg& x) { return x.mid == mid; });
    });
}
BENCHMARK(BM_DeleteOneById)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// From arrival until history.txt holds the message: with the writer idle,
// and arriving just after another message's write began (the worst case:
// that write ends first, then one more carries it).
void BM_ArrivalToDisk(benchmark::State& state) {
    loadCorpus();
    std::vector<double> idle, busy;
    int i = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        appendMessage(std::make_unique<Msg>(corpusMessage(i++, photoDir())), false);
        flushHistory();
        idle.push_back(msSince(t0));

        appendMessage(std::make_unique<Msg>(corpusMessage(i++, photoDir())), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t0 = std::chrono::steady_clock::now();
        appendMessage(std::make_unique<Msg>(corpusMessage(i++, photoDir())), false);
        flushHistory();
        busy.push_back(msSince(t0));
    }
    reportSpread(state, idle, "idle_");
    reportSpread(state, busy, "busy_");
}
BENCHMARK(BM_ArrivalToDisk)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (const char* v = std::getenv("PARLORA_BENCH_MESSAGES")) g_messages = std::atoi(v);
    makeCorpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    flushHistory();
    discardStore();
    std::filesystem::remove_all(g_dir);
    return 0;
}
