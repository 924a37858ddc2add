// The chat view with a long history: 100,000 stored messages, 20,000 of them
// in the big conversation (the public square), 1,000 of those photos.
//
// - the view's part of a delete (laying out again from the end);
// - layoutChat after a new message, beside a full layout of every row with
//   the kept text sizes and with none kept (what measuring every message each
//   time costs); the idle work after opening the big conversation (looking
//   through the store), beside placing every row of it in idle slices;
// - switching from a small private chat to the big conversation and painting
//   it, beside switching to another small chat; also the first switch with
//   nothing measured yet;
// - one paint of the view in the middle of the big conversation (photos in
//   view, their previews cached), beside painting an empty conversation.
// Offscreen, window thread only, without the network or the history file.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/chat_bench.h"
#include "conversations/compose.h"
#include "conversations/previews.h"
#include "conversations/store.h"
#include "ui/chat_layout.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kCurrent = 20000;
constexpr int kPhotos = 1000;
constexpr int kPhotoFiles = 10;
const std::string kBig = kPublicConv;
const std::string kSmallA = sampleCid(1);
const std::string kSmallB = sampleCid(2);

ChatView* g_view = nullptr;

std::string makePhotos() {
    const std::string dir = std::filesystem::temp_directory_path() / "parlora-bench-chat";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kPhotoFiles; ++i) {
        QImage img(1600, 1200, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 36, 160, 220));
        img.save(QString::fromStdString(dir + "/IMG_" + std::to_string(i) + ".jpg"));
    }
    return dir;
}

Msg* makeMessage(int i, const std::string& photoDir) {
    auto* m = new Msg;
    m->cid = i % 4 == 0 ? g_myCid : sampleCid(i % 7 + 3);
    m->name = i % 2 ? "张伟" : "Lina";
    m->mid = m->cid + "-1766400000-" + std::to_string(i);
    m->time = "14:0" + std::to_string(i % 10);
    const bool big = i % (kMessages / kCurrent) == 0;
    m->conv = big ? kBig : i % 3 ? "group:" + sampleCid(20) : (i % 2 ? kSmallA : kSmallB);
    if (big && i % (kMessages / kPhotos) == 0) {
        m->kind = MsgKind::Photo;
        m->fileName = "IMG_" + std::to_string(i % kPhotoFiles) + ".jpg";
        m->filePath = photoDir + "/" + m->fileName;
        prepareThumb(*m);
    } else {
        m->text = kSampleTexts[i % kSampleTextCount];
    }
    if (i % 10 == 1) {
        m->quoteName = "王芳";
        m->quoteText = "明天的会改到几点？";
    }
    return m;
}

void forgetMeasurements() {
    for (Msg* m : g_msgs) m->textExtent = m->quoteExtent = TextExtent{};
}

void paintOnce(QImage& surface) {
    QPainter p(&surface);
    g_view->render(&p);
}

void BM_LayoutAfterNewMessage(benchmark::State& state) {
    switchConversation(kBig);
    const size_t stored = g_msgs.size();
    for (auto _ : state) {
        state.PauseTiming();
        Msg* m = makeMessage(0, "");
        m->mid += "-new-" + std::to_string(g_msgs.size());
        m->text = "新消息 " + std::to_string(g_msgs.size());
        g_msgs.push_back(m);
        state.ResumeTiming();
        g_view->layoutChat();
    }
    for (size_t i = stored; i < g_msgs.size(); ++i) delete g_msgs[i];
    g_msgs.resize(stored);
}

// The view's part of deleting a message of the big conversation near its
// end, with every row of it placed: the message leaves the store, then the
// view lays out again (what the delete asks of it), beside a full layout
// with the kept sizes (BM_FullLayoutKeptSizes). The store's and the
// history's part is bench_history's BM_DeleteOne.
void BM_ViewAfterDeletingOne(benchmark::State& state) {
    switchConversation(kBig);
    for (auto _ : state) {
        state.PauseTiming();
        while (g_view->placingOlder()) QCoreApplication::processEvents();
        Msg* m = makeMessage(0, "");
        m->mid += "-gone-" + std::to_string(g_msgs.size());
        g_msgs.insert(g_msgs.end() - 3, m);
        g_view->layoutChat();
        state.ResumeTiming();
        g_msgs.erase(std::find(g_msgs.begin(), g_msgs.end(), m));
        g_view->resetHover();
        g_view->layoutChat();
        g_view->update();
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
}

// Baselines: every row placed again with the kept sizes, and with none.
ChatLayoutInput bigInput() {
    return {g_view->contentWidth(), g_view->height(), false, kBig, g_myCid};
}

void BM_FullLayoutKeptSizes(benchmark::State& state) {
    layoutMessages(g_msgs, bigInput());
    for (auto _ : state) benchmark::DoNotOptimize(layoutMessages(g_msgs, bigInput()));
}

void BM_FullLayoutMeasuringEverything(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        forgetMeasurements();
        state.ResumeTiming();
        benchmark::DoNotOptimize(layoutMessages(g_msgs, bigInput()));
    }
}

// Every row of the big conversation measured and placed in slices, with
// nothing measured before (what idle time did after opening it when the
// view placed every row), beside a full layout measuring everything (which
// also passes every other conversation's message).
void BM_PlaceWholeConversationInSlices(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        forgetMeasurements();
        ChatLayout layout;
        state.ResumeTiming();
        layout.run(g_msgs, bigInput(), g_view->height() * 2);
        while (!layout.complete())
            layout.placeOlder(g_msgs, INT_MAX,
                              ChatLayout::Clock::now() + std::chrono::milliseconds(4));
    }
}

// The idle work after opening the big conversation with nothing measured:
// the view's rows placed, then the store looked through in slices for the
// conversation's messages (none of them measured), beside placing them all.
void BM_IdleWorkAfterOpening(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        forgetMeasurements();
        ChatLayout layout;
        state.ResumeTiming();
        layout.run(g_msgs, bigInput(), g_view->height() * 2);
        while (!layout.complete())
            layout.scan(g_msgs, ChatLayout::Clock::now() + std::chrono::milliseconds(4));
    }
}

// From a small private chat to `to`, painted once; `prepare` runs untimed.
template <typename Prepare>
void switchAndPaint(benchmark::State& state, const std::string& to, Prepare&& prepare) {
    QImage surface(g_view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        switchConversation(kSmallA);
        prepare();
        state.ResumeTiming();
        switchConversation(to);
        paintOnce(surface);
    }
}

void BM_SwitchToBigAndPaint(benchmark::State& state) {
    switchAndPaint(state, kBig, [] {});
}
void BM_SwitchToSmallAndPaint(benchmark::State& state) {
    switchAndPaint(state, kSmallB, [] {});
}

// Right after start-up: nothing measured yet and no idle time gone by.
void BM_FirstSwitchToBigAndPaint(benchmark::State& state) {
    ChatView* const warm = g_view;
    std::unique_ptr<ChatView> fresh;
    switchAndPaint(state, kBig, [&] {
        forgetMeasurements();
        fresh = std::make_unique<ChatView>(nullptr);
        fresh->resize(warm->size());
        g_view = fresh.get();
        installChatHooks(g_view);
    });
    g_view = warm;
    installChatHooks(g_view);
}

void paintAt(benchmark::State& state, const std::string& conv) {
    switchConversation(conv);
    while (g_view->placingOlder()) QCoreApplication::processEvents();
    g_view->setScrollOffset(g_view->totalHeight() / 2);
    QImage surface(g_view->size(), QImage::Format_ARGB32_Premultiplied);
    paintOnce(surface);  // previews of the rows in view are decoded once
    finishPreviewDecodes();
    for (auto _ : state) paintOnce(surface);
}

void BM_PaintBigConversation(benchmark::State& state) {
    paintAt(state, kBig);
}
void BM_PaintEmptyConversation(benchmark::State& state) {
    paintAt(state, "group:empty");
}

}  // namespace

BENCHMARK(BM_LayoutAfterNewMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewAfterDeletingOne)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FullLayoutKeptSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullLayoutMeasuringEverything)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceWholeConversationInSlices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWorkAfterOpening)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchToBigAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchToSmallAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSwitchToBigAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBigConversation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintEmptyConversation)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ChatBench bench(argc, argv);
    g_view = &bench.view();
    const std::string photoDir = makePhotos();
    g_msgs.reserve(kMessages + 1);
    for (int i = 0; i < kMessages; ++i) g_msgs.push_back(makeMessage(i, photoDir));
    switchConversation(kBig);
    bench.settle();
    ChatBench::run(argc, argv);
    std::filesystem::remove_all(photoDir);
    return 0;
}
