// Searching a conversation of 100,000 stored messages from the search bar:
// each keystroke of "会议室" as the bar runs it (the search, the count, the
// jump to the latest match with its layout and scroll), a first keystroke of
// a word with A-Z folding that matches nothing, beside a plain
// std::string::find over the same texts (no folding, no conversation test).
// Offscreen, window thread only.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <string>

#include "bench/sample_text.h"
#include "conversations/find_text.h"
#include "core/registries.h"
#include "ui/chat_view.h"
#include "ui/search_bar.h"
#include "ui/theme.h"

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initTheme(96);
    g_myCid = sampleCid(99);
    ChatView view(nullptr);
    view.resize(760, 560);
    installChatHooks(&view);
    g_currentConv = kPublicConv;
    g_msgs.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        auto* m = new Msg;
        m->kind = "text";
        m->cid = i % 4 == 0 ? g_myCid : sampleCid(i % 7 + 3);
        m->name = i % 2 ? "张伟" : "Lina";
        m->mid = m->cid + "-1766400000-" + std::to_string(i);
        m->time = "14:00";
        m->conv = kPublicConv;  // the worst case: every stored message is searched
        m->text = kSampleTexts[i % kSampleTextCount];
        g_msgs.push_back(m);
    }
    // Laid out once, as idle time does soon after start.
    view.layoutChat();
    while (view.placingOlder()) QCoreApplication::processEvents();
    SearchBar bar(nullptr);
    g_bar = &bar;
    bar.open();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
