// Searching a conversation of 100,000 stored messages from the search bar:
// each keystroke of "会议室" as the bar runs it (the search, the count, the
// jump to the latest match with its layout and scroll), a first keystroke of
// a word with A-Z folding that matches nothing, beside a plain
// std::string::find over the same texts (no folding, no conversation test).
// Offscreen, window thread only.
#include <QLineEdit>
#include <string>

#include "bench/chat_bench.h"
#include "conversations/find_text.h"
#include "ui/search_bar.h"

namespace {

constexpr int kMessages = 100000;
SearchBar* g_bar = nullptr;

// The bar holds `before`, then the user types up to `after`; only the last
// keystroke is timed.
void keystroke(benchmark::State& state, const char* before, const char* after) {
    for (auto _ : state) {
        state.PauseTiming();
        g_bar->edit()->setText(QString::fromUtf8(before));
        state.ResumeTiming();
        g_bar->edit()->setText(QString::fromUtf8(after));
    }
    state.counters["hits"] = g_bar->hitCount();
}

void BM_FirstKey(benchmark::State& state) {
    keystroke(state, "", "会");
}
void BM_SecondKey(benchmark::State& state) {
    keystroke(state, "会", "会议");
}
void BM_ThirdKey(benchmark::State& state) {
    keystroke(state, "会议", "会议室");
}
void BM_FoldedWordNoMatch(benchmark::State& state) {
    keystroke(state, "", "Meeting");
}

// Baseline: the least any search over these texts can cost.
void BM_PlainFindOverAllTexts(benchmark::State& state) {
    const std::string needle = "会议室";
    for (auto _ : state) {
        int hits = 0;
        for (const Msg* m : g_msgs) hits += m->text.find(needle) != std::string::npos;
        benchmark::DoNotOptimize(hits);
    }
}

}  // namespace

BENCHMARK(BM_FirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirdKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldedWordNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFindOverAllTexts)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ChatBench bench(argc, argv);
    g_currentConv = kPublicConv;
    g_msgs.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        auto* m = new Msg;
        m->kind = MsgKind::Text;
        m->cid = i % 4 == 0 ? g_myCid : sampleCid(i % 7 + 3);
        m->name = i % 2 ? "张伟" : "Lina";
        m->mid = m->cid + "-1766400000-" + std::to_string(i);
        m->time = "14:00";
        m->conv = kPublicConv;  // the worst case: every stored message is searched
        m->text = kSampleTexts[i % kSampleTextCount];
        g_msgs.push_back(m);
    }
    // Laid out once, as idle time does soon after start.
    bench.view().layoutChat();
    bench.settle();
    SearchBar bar(nullptr);
    g_bar = &bar;
    bar.open();
    ChatBench::run(argc, argv);
    return 0;
}
