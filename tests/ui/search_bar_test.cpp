// Ctrl+F searches the shown conversation: the count, Enter and Shift+Enter
// stepping through the matches, the highlight, and closing with Escape.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "conversations/store.h"
#include "tests/ui/main_test_support.h"
#include "ui/chat_paint.h"
#include "ui/search_bar.h"

namespace {

// Fills the public conversation with messages of known text and drives the search bar through key
// presses and its edit field. The bar's results are read from two places: its count text and the
// shared g_chatFind, which holds the needle and the current match. Row positions are in content
// coordinates, so the fixture lays the window out first and subtracts the scroll offset to tell
// what is visible. The window must also be active, or the focus checks would fail.
class SearchBarTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The 20 odd numbers, 1 to 39, hold the searched word; the even ones don't. With the
        // message added after the loop there are 41 in all.
        for (int i = 0; i < 40; ++i)
            add(i % 2 ? "下午三点开会，会议室 3" + std::to_string(i) : "别的事 " + std::to_string(i));
        add("今天的 Meeting 取消");
        g_main->show();
        QApplication::setActiveWindow(g_main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(g_main));
        g_main->layoutMain();
        g_chat->scrollToBottom();
    }
    Msg* add(const std::string& text, const std::string& conv = kPublicConv) {
        auto* m = new Msg;
        m->kind = MsgKind::Text;
        m->text = text;
        m->cid = kPeerCid;
        m->name = "小王";
        m->conv = conv;
        m->time = "10:00";
        // The list's size before the insertion keeps the ids distinct.
        m->mid = "find-" + std::to_string(g_msgs.size());
        g_msgs.push_back(m);
        return m;
    }
    SearchBar* bar() const { return g_main->searchBar(); }
    QString count() const { return bar()->countText(); }
    // True only when the whole row is inside the view, not just a part of it.
    bool shown(const Msg* m) const {
        const int top = m->rowTop - g_chat->scrollOffset();
        return top >= 0 && top + m->rowHeight <= g_chat->height();
    }
};

TEST_F(SearchBarTest, CtrlFSearchesAndEnterStepsThroughMatches) {
    QTest::keyClick(g_edit, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar()->edit());
    bar()->edit()->setText("会");
    // The longer needle must stay on the latest match and not step away from it.
    bar()->edit()->setText("会议");  // typed one character at a time
    EXPECT_EQ(count(), "20/20") << "starts at the latest match";
    const Msg* latest = g_chatFind.current;
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(shown(latest));
    QTest::keyClick(bar()->edit(), Qt::Key_Return);
    EXPECT_EQ(count(), "19/20");
    // From 19/20, 18 more steps towards older messages lead to 1/20, the message at index 1.
    for (int i = 0; i < 18; ++i) QTest::keyClick(bar()->edit(), Qt::Key_Return);
    EXPECT_EQ(count(), "1/20");
    EXPECT_EQ(g_chatFind.current, g_msgs[1]);
    EXPECT_TRUE(shown(g_msgs[1])) << "the view followed the jump";
    QTest::keyClick(bar()->edit(), Qt::Key_Return);
    EXPECT_EQ(count(), "20/20") << "wraps around";
    // Shift+Enter goes the other way, and from the last match wraps to the first.
    QTest::keyClick(bar()->edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), "1/20");
    // Any case of A-Z; nothing found shows 0/0.
    bar()->edit()->setText("MEETING");
    EXPECT_EQ(count(), "1/1");
    bar()->edit()->setText("没有这句");
    EXPECT_EQ(count(), "0/0");
    EXPECT_EQ(g_chatFind.current, nullptr);
}

TEST_F(SearchBarTest, MatchesAreHighlightedAndEscapeCloses) {
    g_main->searchBar()->open();
    bar()->edit()->setText("会议室");
    const Msg* current = g_chatFind.current;
    // Of 41 messages, index 39 is the current match, so size - 4 = 37 is the match before it and
    // size - 3 = 38 has none.
    const Msg* other = g_msgs[g_msgs.size() - 4];  // the match before the current one
    ASSERT_TRUE(shown(other));
    const QImage img = g_chat->grab().toImage();
    // Looks for one pixel of exactly this colour in the message's bubble, moved from content to
    // view coordinates.
    auto holds = [&](const Msg* m, QColor c) {
        const QRect b = viewRect(m->bubbleRect, g_chat->scrollOffset());
        for (int y = b.top(); y < b.bottom(); ++y)
            for (int x = b.left(); x < b.right(); ++x)
                if (img.pixelColor(x, y) == c) return true;
        return false;
    };
    EXPECT_TRUE(holds(current, QColor(0xFF, 0xB0, 0x3A)));
    EXPECT_TRUE(holds(other, QColor(0xFF, 0xE5, 0x8A)));
    EXPECT_FALSE(holds(g_msgs[g_msgs.size() - 3], QColor(0xFF, 0xE5, 0x8A))) << "no match there";
    QTest::keyClick(bar()->edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    // An empty needle ends the search, not just the bar's display.
    EXPECT_TRUE(g_chatFind.needle.empty());
    EXPECT_EQ(QApplication::focusWidget(), g_edit);
}

TEST_F(SearchBarTest, SwitchingConversationSearchesThere) {
    // Belongs to another conversation, so it must not raise the count of 20 below.
    add("小组会议纪要", "group:g1");
    g_main->searchBar()->open();
    bar()->edit()->setText("会议");
    EXPECT_EQ(count(), "20/20");
    // The bar stays open with its needle, and the count follows the new conversation without
    // further typing.
    switchConversation("group:g1");
    EXPECT_EQ(count(), "1/1");
}

}  // namespace

TEST_F(SearchBarTest, TheCurrentMatchIsNeverUnderTheBar) {
    QTest::keyClick(g_edit, Qt::Key_F, Qt::ControlModifier);
    // The bar's lower edge in the chat's own coordinates. QRect::bottom() is the last row inside,
    // hence the + 1.
    const int barBottom = bar()->geometry().bottom() + 1 - g_chat->geometry().top();
    // The second message, then the very first one, each through words only it has.
    for (const char* needle : {"会议室 31", "别的事 0"}) {
        bar()->edit()->setText(needle);
        ASSERT_NE(g_chatFind.current, nullptr) << needle;
        const Msg* m = g_chatFind.current;
        EXPECT_GE(m->rowTop - g_chat->scrollOffset(), barBottom) << needle;
        EXPECT_TRUE(shown(m)) << needle;
    }
    // Closed, the view no longer scrolls above its first message.
    QTest::keyClick(bar()->edit(), Qt::Key_Escape);
    // Far beyond any valid position, so the view has to clamp it.
    g_chat->setScrollOffset(-100000);
    EXPECT_GE(g_chat->scrollOffset(), g_msgs[0]->rowTop - sc(100));
}
