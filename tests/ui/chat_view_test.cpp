// The chat view widget: painting by kind, empty texts, hover, clicks, the
// quote jump, selection clicks, the wheel and the scroll bar.
#include "ui/chat_view.h"

#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "conversations/compose.h"
#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/clock.h"
#include "core/toast.h"
#include "tests/ui/chat_test_support.h"
#include "ui/chat_flash.h"
#include "ui/chat_paint.h"

namespace {

// Drives a real 800 by 600 ChatView with synthetic mouse and wheel events and checks layout
// rectangles, scroll offsets, shared state and painted pixels, the last through this per-channel
// comparison with a small tolerance. Tests fill the store with add(), call layoutChat() so that
// rows get their rectangles, then send events or grab an image. Layout rectangles are in content
// coordinates and must be shifted by the scroll offset before they are used as view positions. The
// long-conversation fixture further down repeats this with 6,000 stored messages to check that
// only rows near the view are measured and that estimated heights never make the view jump.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class ChatViewTest : public ChatTest {
  protected:
    void SetUp() override {
        // The base goes first: it saves g_ui before installChatHooks changes it, and sets the
        // theme before the view is built.
        ChatTest::SetUp();
        view_ = std::make_unique<ChatView>(nullptr);
        view_->resize(800, 600);
        // Routes the chat hooks in g_ui, such as scrollChatToTop and layoutChat, to this view.
        installChatHooks(view_.get());
    }
    void TearDown() override {
        // The view goes before the base frees the messages it has laid out.
        view_.reset();
        ChatTest::TearDown();
    }

    // Painted twice: photo previews asked for by the first paint are decoded
    // off the window thread and drawn by the second.
    QImage shot() {
        // Storing a message does not place it, so each shot starts with a layout.
        view_->layoutChat();
        view_->grab();
        finishPreviewDecodes();
        return view_->grab().toImage();
    }
    // The middle of a layout rectangle in view coordinates (its top-left
    // corner is under the menu button).
    QPoint centre(const Rect& r) const {
        // Only y scrolls. A rectangle from 1000 to 1040 with the view scrolled to 900 has its
        // middle at view y 1020 - 900 = 120.
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2 - view_->scrollOffset()};
    }
    // A point of a layout rectangle in view coordinates.
    QPoint inView(const Rect& r, int dx = 0, int dy = 0) const {
        return {r.left + dx, r.top - view_->scrollOffset() + dy};
    }
    void moveTo(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, view_->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &move);
    }
    void click(QPoint p) {
        // A real pointer arrives before it presses, so hover state is up to date when the press is
        // handled.
        moveTo(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, view_->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &press);
        // The buttons argument is the state after the event, hence NoButton on release but
        // LeftButton on press.
        QMouseEvent release(QEvent::MouseButtonRelease, p, view_->mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &release);
    }
    void wheel(int delta) {
        // The delta goes in as the angle delta, where 120 is one notch and positive means up; the
        // pixel delta stays empty.
        QWheelEvent e(QPointF(100, 100), view_->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view_.get(), &e);
    }
    void fillWithRows(int n) {
        for (int i = 0; i < n; ++i) add("text", "第 " + std::to_string(i) + " 条", i % 2 == 0);
        view_->layoutChat();
    }
    std::string writePicture(int w, int h, QColor fill) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(fill);
        // The name depends on the width only, so two pictures of the same width in one test share
        // a file and the later one wins.
        const std::string path = home_.path() + "/pic" + std::to_string(w) + ".png";
        img.save(QString::fromStdString(path));
        return path;
    }

    std::unique_ptr<ChatView> view_;
};

TEST_F(ChatViewTest, EmptyConversationsShowTheirLineAThirdDown) {
    // Only this peer has a known name. The cid made of c's has none and must fall back to 对方.
    g_convNames[kPeerCid] = "小王";
    struct Case {
        std::string conv;
        const char* text;
    } cases[] = {
        {"group:g1", "群聊暂无消息，发第一条吧"},
        {kOwnCid, "和自己的对话，发第一条吧"},
        {kPublicConv, "暂无消息，发第一条吧"},
        {kPeerCid, "和 小王 的私聊，暂无消息"},
        {"cccccccccccccccccccccccc", "和 对方 的私聊，暂无消息"},
    };
    for (const Case& c : cases) EXPECT_EQ(emptyChatText(c.conv), c.text) << c.conv;

    // The one stored message belongs to another conversation, so this one still counts as empty.
    g_currentConv = kPeerCid;
    add("text", "别处的消息", false, kPublicConv);
    const QImage img = shot();
    // An empty conversation is exactly as tall as the view, which leaves nothing to scroll.
    EXPECT_EQ(view_->totalHeight(), 600);
    EXPECT_FALSE(view_->findChild<QScrollBar*>()->isEnabled());
    const QColor background(0xF0, 0xF7, 0xF1);
    int inked = 0;
    for (int x = 0; x < view_->contentWidth(); ++x)
        for (int y = 200; y < 230; ++y) inked += !near(img.pixelColor(x, y), background);
    EXPECT_GT(inked, 20) << "the empty text is drawn in the band at a third of the height";
    EXPECT_TRUE(near(img.pixelColor(5, 100), background));
}

TEST_F(ChatViewTest, BubblesTakeTheColoursOfTheirKind) {
    Msg& other = add("text", "你好", false);
    Msg& own = add("text", "在的", true);
    Msg& call = add("call", "语音通话 00:12", true);
    Msg& file = add("file", "", false);
    file.fileName = "报告.pdf";
    file.fileSize = 2048;
    Msg& quoted = add("text", "收到", true);
    quoted.quoteName = "小王";
    quoted.quoteText = "你好";
    const QImage img = shot();
    auto at = [&](const Rect& r, int dx, int dy) { return img.pixelColor(inView(r, dx, dy)); };
    // The samples must hit plain fill, so they lie close to the left edge, away from the text.
    EXPECT_TRUE(near(at(other.bubbleRect, 4, other.bubbleRect.height() / 2), Qt::white));
    EXPECT_TRUE(near(at(own.bubbleRect, 4, own.bubbleRect.height() / 2), QColor(0x95, 0xEC, 0x69)));
    EXPECT_TRUE(near(at(call.bubbleRect, 4, 14), QColor(0xE8, 0xE8, 0xE8)));
    // Same height, two depths: 14 pixels in is the green tile, 5 pixels in is still the white card
    // around it.
    EXPECT_TRUE(near(at(file.bubbleRect, 14, 33), QColor(0x12, 0x8C, 0x4A))) << "file tile";
    EXPECT_TRUE(near(at(file.bubbleRect, 5, 33), Qt::white)) << "file card";
    EXPECT_TRUE(
        near(at(quoted.quoteRect, 1, quoted.quoteRect.height() / 2), QColor(0x07, 0xC1, 0x60)))
        << "quote bar";
    EXPECT_TRUE(near(at(quoted.quoteRect, 6, 3), QColor(0xE8, 0xF0, 0xEA))) << "quote block";
}

TEST_F(ChatViewTest, PhotoPreviewIsDrawnInsideItsFrame) {
    Msg& photo = add("photo", "", false);
    photo.filePath = writePicture(1600, 400, QColor(200, 30, 30));
    photo.fileName = "pic.png";
    // Makes the preview size known before the first layout; the next test leaves this call out.
    prepareThumb(photo);
    const QImage img = shot();
    // 1600 by 400 is scaled by 1/5 to 320 by 80, which keeps the proportions and brings the longer
    // side to 320.
    EXPECT_EQ(photo.bubbleRect.width(), 320);
    EXPECT_EQ(photo.bubbleRect.height(), 80);
    EXPECT_TRUE(near(img.pixelColor(inView(photo.bubbleRect, 160, 40)), QColor(200, 30, 30)));
    // The outermost column is the frame colour, not the picture.
    EXPECT_TRUE(near(img.pixelColor(inView(photo.bubbleRect, 0, 40)), QColor(0xD2, 0xDC, 0xD4)));
}

TEST_F(ChatViewTest, PhotoWhosePreviewSizeArrivesAtPaintingIsLaidOutAgain) {
    Msg& photo = add("photo", "", false);
    photo.filePath = writePicture(400, 1600, QColor(30, 30, 200));
    view_->layoutChat();  // no preview size known yet: laid out as an empty bubble
    // Guards the premise: if the first layout already had the final height, the checks below would
    // prove nothing.
    ASSERT_NE(photo.bubbleRect.height(), 320);
    view_->grab();
    // The size is right before the decode is waited for, so painting must have learnt it and laid
    // the row out again without the pixels.
    EXPECT_EQ(photo.bubbleRect.width(), 80);
    EXPECT_EQ(photo.bubbleRect.height(), 320);
    finishPreviewDecodes();
    const QImage img = view_->grab().toImage();
    EXPECT_TRUE(near(img.pixelColor(inView(photo.bubbleRect, 40, 160)), QColor(30, 30, 200)));
}

// A test's messages are freed while the decode their first paint asked for
// still runs; when it lands (here, or in a later test's event loop) it must
// find them forgotten, never write to the freed memory.
TEST_F(ChatViewTest, DecodeLandingAfterTheStoredPhotosAreFreedIsDropped) {
    for (int i = 0; i < 3; ++i) {
        Msg& photo = add("photo", "", false);
        photo.filePath = writePicture(900, 600, QColor(30, 200, 30));
    }
    view_->layoutChat();
    view_->grab();  // asks for the decodes
    // Placed between asking for the decodes and letting them finish; that order is the case under
    // test.
    freeStoredMessages();
    finishPreviewDecodes();
    // Delivers whatever was queued for the window thread, so that a late result would land inside
    // this test.
    QCoreApplication::sendPostedEvents();
    // A dropped result must not be cached either.
    EXPECT_EQ(previewCacheBytes(), 0u);
}

TEST_F(ChatViewTest, SelectionCirclesShowTheMarks) {
    selectionState().active = true;
    Msg& marked = add("text", "一", false);
    Msg& unmarked = add("text", "二", false);
    marked.selected = true;
    const QImage img = shot();
    // The circle starts at x 14 and has a radius of 11, so its centre is at x 25, 19 pixels below
    // the row's top.
    const QPoint markedCentre(14 + 11, marked.rowTop + 8 + 11);
    EXPECT_TRUE(
        near(img.pixelColor(markedCentre.x() - 7, markedCentre.y()), QColor(0x07, 0xC1, 0x60)));
    // x 14 is the circle's left edge. Only a difference from the background is asked for, as a
    // thin outline has no dependable exact colour.
    const QColor ring = img.pixelColor(14, unmarked.rowTop + 8 + 11);
    EXPECT_FALSE(near(ring, QColor(0xF0, 0xF7, 0xF1))) << "the unticked circle's outline";
    EXPECT_TRUE(near(img.pixelColor(25, unmarked.rowTop + 8 + 11), QColor(0xF0, 0xF7, 0xF1)));
}

TEST_F(ChatViewTest, HoverShowsTheMenuButtonAndLeavingHidesIt) {
    add("text", "一", false);
    Msg& second = add("text", "二", false);
    view_->layoutChat();
    moveTo(inView(second.bubbleRect, 5, 5));
    // hoverRow is an index into g_msgs, so the second message gives 1.
    EXPECT_EQ(view_->hoverRow(), 1);
    const QImage img = view_->grab().toImage();
    // Sampled above and below the middle of the button, so that the dots are not hit.
    EXPECT_TRUE(near(img.pixelColor(inView(second.menuRect, 17, 3)), Qt::white));
    EXPECT_TRUE(near(img.pixelColor(inView(second.menuRect, 17, 19)), Qt::white));
    moveTo(QPoint(5, 590));
    EXPECT_EQ(view_->hoverRow(), -1);
    // Hovers again so that the leave event has something to clear.
    moveTo(inView(second.bubbleRect, 5, 5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view_.get(), &leave);
    EXPECT_EQ(view_->hoverRow(), -1);
}

TEST_F(ChatViewTest, WheelMovesBy54PerNotchTruncated) {
    // Enough rows for the offsets near 1000 used below to lie inside the scroll range.
    fillWithRows(60);
    view_->setScrollOffset(1000);
    wheel(60);
    // 60 * 54 / 120 = 27 pixels up, from 1000 to 973.
    EXPECT_EQ(view_->scrollOffset(), 1000 - 27);
    wheel(-240);
    // -240 is two notches down, so 108 pixels, from 973 to 1081.
    EXPECT_EQ(view_->scrollOffset(), 1000 - 27 + 108);
    wheel(1);  // 54 / 120 truncates to nothing
    EXPECT_EQ(view_->scrollOffset(), 1081);
    view_->setScrollOffset(5);
    // 5 - 54 would be -49, which is held at 0.
    wheel(120);
    EXPECT_EQ(view_->scrollOffset(), 0) << "kept within the content";
}

TEST_F(ChatViewTest, ScrollBarFollowsTheOffset) {
    fillWithRows(60);
    QScrollBar* bar = view_->findChild<QScrollBar*>();
    // The largest offset is the content height less the 600 pixels in view.
    const int maxScroll = view_->totalHeight() - 600;
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), maxScroll);
    EXPECT_EQ(bar->pageStep(), 600);
    EXPECT_TRUE(view_->atBottom()) << "a conversation opens at its end";
    view_->setScrollOffset(0);
    EXPECT_FALSE(view_->atBottom());
    view_->scrollToBottom();
    EXPECT_EQ(view_->scrollOffset(), maxScroll);
    EXPECT_EQ(bar->value(), maxScroll);
    EXPECT_TRUE(view_->atBottom());
    view_->setScrollOffset(maxScroll - 40);
    EXPECT_TRUE(view_->atBottom()) << "40 pixels from the bottom still counts";
    // One pixel past the limit, which pins it between 40 and 41.
    view_->setScrollOffset(maxScroll - 41);
    EXPECT_FALSE(view_->atBottom());
    // The bar drives the view as well as following it.
    bar->setValue(100);  // dragging the thumb
    EXPECT_EQ(view_->scrollOffset(), 100);
    view_->setScrollOffset(maxScroll + 500);
    EXPECT_EQ(view_->scrollOffset(), maxScroll);
    g_ui.scrollChatToTop();  // what deleting a conversation asks for
    EXPECT_EQ(view_->scrollOffset(), 0);
    g_ui.scrollChatToBottom();
    EXPECT_EQ(view_->scrollOffset(), maxScroll);
}

TEST_F(ChatViewTest, ClickingSomeonesAvatarOpensTheirPrivateChat) {
    Msg& other = add("text", "找我", false);
    other.name = "广场上的小王";
    view_->layoutChat();
    click(QPoint(18 + 5, other.rowTop + 5));
    EXPECT_EQ(g_currentConv, kPeerCid);
    // The conversation had no stored name, so it takes the name the sender used in the clicked
    // message.
    EXPECT_EQ(g_convNames[kPeerCid], "广场上的小王");
}

TEST_F(ChatViewTest, ClickingContentOpensPlaysOrOffersToSave) {
    std::vector<std::string> opened, played, asked;
    g_ui.openExternally = [&](const std::string& p) { opened.push_back(p); };
    g_ui.playVoice = [&](const Msg& m) { played.push_back(m.text); };
    g_ui.askSavePath = [&](const std::string& p) {
        asked.push_back(p);
        return std::string();
    };
    Msg& voice = add("voice", "3", false);
    Msg& present = add("file", "", false);
    // This file really exists on disk and is opened. The next one is never written, so a click
    // offers to save it instead.
    present.filePath = writePicture(10, 10, Qt::blue);
    present.fileName = "pic10.png";
    Msg& missing = add("file", "", false);
    missing.filePath = home_.path() + "/gone.bin";
    missing.fileName = "gone.bin";
    Msg& text = add("text", "点我没用", false);
    view_->layoutChat();
    click(centre(voice.contentRect));
    click(centre(present.contentRect));
    click(centre(missing.contentRect));
    // Clicking text must add to none of the three lists, which are compared only after all four
    // clicks.
    click(centre(text.contentRect));
    EXPECT_EQ(played, std::vector<std::string>{"3"});
    EXPECT_EQ(opened, std::vector<std::string>{present.filePath});
    // Has to stop the test on failure, since asked[0] is read next.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("gone.bin"), std::string::npos);
}

TEST_F(ChatViewTest, ClickingAQuoteJumpsToItsSourceAndFlashes) {
    Msg& source = add("text", "最早的一条", false);
    // The 40 rows between push the source out of view, so the jump has to scroll.
    fillWithRows(40);
    Msg& quoting = add("text", "回复", true);
    quoting.quoteName = source.name;
    quoting.quoteText = "最早的一条";
    quoting.quoteId = source.mid;
    view_->layoutChat();
    view_->scrollToBottom();
    click(inView(quoting.quoteRect, 20, 5));
    // The target is 30 pixels above the source row, held at 0. For a first row at 18 that is -12,
    // so the view ends at 0.
    EXPECT_EQ(view_->scrollOffset(), std::max(0, source.rowTop - 30));
    EXPECT_EQ(chatFlash().mid, source.mid);
    EXPECT_GT(chatFlash().until, tickMs() + 1000);
    const QImage img = view_->grab().toImage();
    // Sampled 4 pixels left of the bubble, because the flash is drawn around it rather than on it.
    EXPECT_TRUE(near(img.pixelColor(inView(source.bubbleRect, -4, 10)), QColor(0xFF, 0x8C, 0x00)));
}

TEST_F(ChatViewTest, QuoteWithoutIdFindsTheLastMatchingExcerpt) {
    Msg& older = add("text", "同一句", false);
    Msg& newer = add("text", "同一句", false);
    Msg& quoting = add("text", "回复", true);
    // quoteId stays unset, so the source is sought by name and excerpt. Both earlier messages
    // match and the later one must win.
    quoting.quoteName = newer.name;
    quoting.quoteText = "同一句";
    view_->jumpToQuoteOf(quoting);
    EXPECT_EQ(chatFlash().mid, newer.mid);
    EXPECT_NE(chatFlash().mid, older.mid);
}

TEST_F(ChatViewTest, QuoteOfADeletedMessageToasts) {
    Msg& quoting = add("text", "回复", true);
    quoting.quoteName = "小王";
    quoting.quoteText = "早就删了";
    quoting.quoteId = "gone-1-1";
    view_->layoutChat();
    click(inView(quoting.quoteRect, 20, 5));
    EXPECT_EQ(statusTexts().toast, "原消息已不在本机记录中");
    // SetUp cleared the flash, so an empty mid means that the failed jump started none.
    EXPECT_TRUE(chatFlash().mid.empty());
}

TEST_F(ChatViewTest, SelectionClicksToggleMarksButNeverCallRecords) {
    Msg& text = add("text", "一", false);
    Msg& call = add("call", "视频通话 00:30", false);
    selectionState().active = true;
    view_->layoutChat();
    click(QPoint(400, text.rowTop + 2));
    EXPECT_TRUE(text.selected);
    click(QPoint(400, call.rowTop + 2));
    EXPECT_FALSE(call.selected);
    // The last pixel line of the row, far from the first click. It turns the mark off again.
    click(QPoint(20, text.rowTop + text.rowHeight - 1));
    EXPECT_FALSE(text.selected) << "anywhere in the row's band toggles";
    EXPECT_EQ(g_currentConv, kPublicConv) << "clicks do nothing else in selection mode";
}

TEST_F(ChatViewTest, ToastPillShowsWhileItLasts) {
    add("text", "一", false);
    showToast("已复制");
    QImage img = shot();
    const QColor pill = img.pixelColor(view_->contentWidth() / 2 - 30, 600 - 42);
    // Only an upper bound on darkness, so the check does not depend on the pill's exact shade.
    EXPECT_LT(pill.red(), 80) << "dark pill over the view";
    // Moves the end into the past instead of waiting for the toast to run out.
    statusTexts().toastUntil = tickMs() - 1;
    img = shot();
    EXPECT_TRUE(
        near(img.pixelColor(view_->contentWidth() / 2 - 30, 600 - 42), QColor(0xF0, 0xF7, 0xF1)));
}

}  // namespace

namespace {

// A conversation far longer than a screen (3,000 rows among 6,000 stored
// messages): only rows around the view are placed, wherever it goes.
class ChatViewLongTest : public ChatViewTest {
  protected:
    void SetUp() override {
        ChatViewTest::SetUp();
        // Even indices belong to the open conversation and odd ones to the peer's, so 3,000 rows
        // show and the last of them is 5998. Among the shown rows, own and other messages
        // alternate.
        for (int i = 0; i < 6000; ++i)
            add("text", "第 " + std::to_string(i) + " 条", i % 4 == 0,
                i % 2 ? kPeerCid : kPublicConv);
        view_->layoutChat();
        view_->scrollToBottom();
    }
    void finishIdleWork() {
        // Placing older rows happens in idle time and needs the event loop. The bound keeps a view
        // that never finishes from hanging the run.
        for (int i = 0; i < 10000 && view_->placingOlder(); ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(view_->placingOlder());
    }
    // The stored message under a view y, or null.
    Msg* under(int y) {
        // Asks the view itself through hover, so hit testing is checked along with the layout. The
        // row is an index into the whole store, other conversations included.
        moveTo(QPoint(200, y));
        const int row = view_->hoverRow();
        return row < 0 ? nullptr : g_msgs[size_t(row)];
    }
    // The first message under one of the view's ys from `y` on.
    Msg* firstUnder(int y) {
        // Steps of 10 pixels get past places where no row lies under the pointer.
        for (; y < 600; y += 10)
            if (Msg* m = under(y)) return m;
        return nullptr;
    }
    static int measured() {
        int n = 0;
        // A negative boxWidth marks a text that has not been measured yet.
        for (const Msg* m : g_msgs) n += m->textExtent.boxWidth >= 0;
        return n;
    }
    QScrollBar* bar() { return view_->findChild<QScrollBar*>(); }
};

TEST_F(ChatViewLongTest, OpensAtItsEndAndIdleTimeMeasuresNothingMore) {
    const int atFirstPaint = measured();
    finishIdleWork();
    EXPECT_TRUE(view_->atBottom());
    EXPECT_EQ(firstUnder(500), g_msgs[5998]) << "the newest message at the bottom";
    EXPECT_EQ(measured(), atFirstPaint);
    EXPECT_LT(measured(), 200) << "a few screens, never the whole conversation";
    // Most rows are unmeasured, so this height has to include estimates for them: at least 40
    // pixels each, 120,000 in all.
    EXPECT_GT(view_->totalHeight(), 3000 * 40) << "the scroll range covers every row";
}

TEST_F(ChatViewLongTest, ScrollBarDraggedToTheTopShowsTheFirstMessage) {
    finishIdleWork();
    bar()->setValue(bar()->maximum() / 2);  // dragging the thumb
    Msg* middle = firstUnder(0);
    ASSERT_NE(middle, nullptr) << "rows meet the view in the middle";
    const auto at = std::find(g_msgs.begin(), g_msgs.end(), middle) - g_msgs.begin();
    // A wide band around index 3000, as the middle of an estimated height need not be the middle
    // row.
    EXPECT_GT(at, 2000);
    EXPECT_LT(at, 4000);
    bar()->setValue(bar()->minimum());
    EXPECT_EQ(view_->scrollOffset(), 0);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(g_msgs[0]->rowTop, 18);
    EXPECT_EQ(under(g_msgs[0]->bubbleRect.top + 5), g_msgs[0]);
    EXPECT_LT(measured(), 600);
    view_->scrollToBottom();
    // The end must still be found after the visit to the top has replaced some estimates with real
    // heights.
    EXPECT_EQ(firstUnder(500), g_msgs[5998]);
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

// Each notch places rows above and corrects the estimate of the rest, yet
// the rows in view move by exactly the notch.
TEST_F(ChatViewLongTest, WheelingUpMovesTheRowsInViewByTheNotchOnly) {
    finishIdleWork();
    for (int notch = 0; notch < 60; ++notch) {
        // Picked anew for each notch, because a row followed for long would leave the view.
        Msg* m = firstUnder(100);
        ASSERT_NE(m, nullptr) << notch;
        const int before = m->rowTop - view_->scrollOffset();
        wheel(120);
        // Compares positions within the view. rowTop and the offset may both shift when rows above
        // are corrected, but a row at view y 112 must end at 166.
        EXPECT_EQ(m->rowTop - view_->scrollOffset(), before + 54) << notch;
    }
}

TEST_F(ChatViewLongTest, RevealingAnOldMessageScrollsToIt) {
    Msg& old = *g_msgs[10];
    view_->reveal(old);
    EXPECT_EQ(view_->scrollOffset(), old.rowTop - 30);
    EXPECT_EQ(under(old.bubbleRect.top + 5 - view_->scrollOffset()), &old);
    EXPECT_EQ(chatFlash().mid, old.mid);
    // A quote of the first message jumps there from the end.
    view_->scrollToBottom();
    // Stored without a layout call, so the jump has to cope with a store that has just grown.
    Msg& quoting = add("text", "回复", true);
    quoting.quoteName = g_msgs[0]->name;
    quoting.quoteText = g_msgs[0]->text;
    quoting.quoteId = g_msgs[0]->mid;
    view_->jumpToQuoteOf(quoting);
    // The first row's top is 18 and 18 - 30 is below zero, so the view stops at 0.
    EXPECT_EQ(view_->scrollOffset(), 0);
    EXPECT_EQ(chatFlash().mid, g_msgs[0]->mid);
}

// Starting over away from the end (a new width, a removal far above) keeps
// the rows in view where they were.
TEST_F(ChatViewLongTest, StartingOverInTheMiddleKeepsTheViewOnItsRows) {
    finishIdleWork();
    Msg& shown = *g_msgs[3000];
    view_->reveal(shown);
    ASSERT_EQ(shown.rowTop - view_->scrollOffset(), 30);
    view_->resize(760, 600);
    EXPECT_EQ(shown.rowTop - view_->scrollOffset(), 30) << "narrower";
    // Selection mode changes the layout of the rows, which is another reason to start over.
    selectionState().active = true;
    view_->layoutChat();
    EXPECT_EQ(shown.rowTop - view_->scrollOffset(), 30) << "selection mode";
    selectionState().active = false;
    // Index 2 is even, so a row of this conversation disappears and the content above the view
    // gets shorter. The reference to the shown message stays valid, as only pointers move in the
    // vector.
    delete g_msgs[2];
    g_msgs.erase(g_msgs.begin() + 2);
    // Rows are known by index and the erase shifted the later ones by one, so the old hover is
    // dropped before the new layout.
    g_ui.resetChatHover();
    g_ui.layoutChat();
    EXPECT_EQ(shown.rowTop - view_->scrollOffset(), 30) << "a message far above removed";
    EXPECT_EQ(under(shown.bubbleRect.top + 5 - view_->scrollOffset()), &shown);
}

}  // namespace

namespace {

// What clearing the history and deleting rows in view do: the store frees
// messages, then asks for a scroll before any new layout. The view must lay
// out first, never reading the rows it placed from freed messages.
TEST_F(ChatViewLongTest, ScrollsAskedForAfterRemovalsReadNoRemovedRow) {
    // Half of these 100 belong to the open conversation: its newest 50 rows, which include those
    // in view at the end.
    for (int i = 0; i < 100; ++i) {
        delete g_msgs.back();
        g_msgs.pop_back();
    }
    // The wheel comes with no layout call in between, so the view has to notice by itself that its
    // rows are stale.
    wheel(120);
    EXPECT_NE(firstUnder(100), nullptr) << "rows of the store as it is now";
    view_->scrollToBottom();
    // 5,900 messages are left, and the last even index is 5898.
    EXPECT_EQ(firstUnder(500), g_msgs[5898]);
    freeStoredMessages();
    g_ui.scrollChatToTop();
    EXPECT_EQ(view_->scrollOffset(), 0);
    // With the store empty the height falls back to that of the view.
    EXPECT_EQ(view_->totalHeight(), 600);
}

}  // namespace
