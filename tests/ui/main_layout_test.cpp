// Where the main window's children go, at scale 1 and 1.25, and with the
// window's state changing the right area's plan.
#include "ui/main_layout.h"

#include <gtest/gtest.h>

#include "conversations/selection.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"
#include "ui/screen_fit.h"

namespace {

struct LayoutCase {
    double dpi;
    int w, h;
    QRect chat, search, addIp, scan, users, edit, send, refresh;
};

TEST(MainLayout, TableAtScaleOneAndOneQuarter) {
    const LayoutCase cases[] = {
        {96, 1120, 740, QRect(250, 56, 870, 578), QRect(10, 124, 230, 34), QRect(10, 164, 111, 34),
         QRect(129, 164, 111, 34), QRect(0, 204, 250, 506), QRect(264, 676, 746, 50),
         QRect(1024, 682, 82, 40), QRect(174, 98, 66, 24)},
        // Every constant rounds on its own: 250 -> 313, 106 -> 133, 234 -> 293, 18 -> 23.
        {120, 1400, 925, QRect(313, 70, 1087, 722), QRect(13, 155, 288, 43),
         QRect(13, 205, 139, 43), QRect(162, 205, 139, 43), QRect(0, 255, 313, 632),
         QRect(331, 845, 932, 63), QRect(1280, 852, 103, 50), QRect(218, 123, 83, 30)},
    };
    for (const LayoutCase& c : cases) {
        initTheme(c.dpi);
        MainLayoutState s;
        s.width = c.w;
        s.height = c.h;
        const MainLayout m = computeMainLayout(s);
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(m.chat, c.chat);
        EXPECT_EQ(m.search, c.search);
        EXPECT_EQ(m.addIp, c.addIp);
        EXPECT_EQ(m.scan, c.scan);
        EXPECT_EQ(m.users, c.users);
        EXPECT_EQ(m.edit, c.edit);
        EXPECT_EQ(m.send, c.send);
        EXPECT_EQ(m.refresh, c.refresh);
    }
    initTheme(96);
}

TEST(MainLayout, NarrowWindowKeepsChatAndEditMinimums) {
    initTheme(96);
    MainLayoutState s;
    s.width = 260;
    s.height = 150;
    const MainLayout m = computeMainLayout(s);
    EXPECT_EQ(m.chat.width(), 50);
    EXPECT_EQ(m.chat.height(), 50);  // 150 - 106 is above the header's 56
    EXPECT_EQ(m.edit.width(), 80);
    EXPECT_EQ(m.users.height(), 50);
}

TEST(MainLayout, RightAreaPlanFollowsState) {
    initTheme(96);
    struct Case {
        bool announce, quote;
        int transfers;
        int headerH, chatBottom;
        bool cancelAll;
    };
    const Case cases[] = {
        {false, false, 0, 56, 634, false},
        {true, false, 0, 96, 634, false},
        {false, true, 0, 56, 598, false},
        {false, false, 2, 56, 598, true},  // two transfers: one row
        {false, false, 4, 56, 562, true},  // four: two rows of three columns
        {true, true, 3, 96, 562, true},
    };
    for (const Case& c : cases) {
        MainLayoutState s;
        s.width = 1120;
        s.height = 740;
        s.announcement = c.announce;
        s.quote = c.quote;
        s.transfers = c.transfers;
        const MainLayout m = computeMainLayout(s);
        EXPECT_EQ(m.headerH, c.headerH);
        EXPECT_EQ(m.chatBottom, c.chatBottom);
        EXPECT_EQ(m.chat, QRect(250, c.headerH, 870, c.chatBottom - c.headerH));
        EXPECT_EQ(m.cancelAllVisible, c.cancelAll);
        EXPECT_EQ(m.cancelAll, QRect(1036, c.chatBottom + m.quoteH + 6, 70, 24));
        EXPECT_EQ(m.quoteCancel, QRect(1076, c.chatBottom, 36, m.quoteH));
    }
}

class MainWindowLayoutTest : public MainWindowTest {};

TEST_F(MainWindowLayoutTest, ChildrenSitWhereTheTableSaysAndHeaderButtonsFollowConversation) {
    const MainLayout& m = g_main->lastLayout();
    EXPECT_EQ(g_chat->geometry(), m.chat);
    EXPECT_EQ(g_userList->geometry(), m.users);
    EXPECT_EQ(g_edit->geometry(), m.edit);
    EXPECT_EQ(g_main->button(MainControl::Send)->geometry(), m.send);
    EXPECT_EQ(g_main->searchEdit()->geometry(), m.search);

    struct Case {
        std::string conv;
        bool calls, groupManage;
    };
    const Case cases[] = {
        {kPublicConv, false, false},
        {kOwnCid, false, false},  // the own conversation: no call button, no 群管理
        {kPeerCid, true, false},
        {"group:g1", false, true},
    };
    for (const Case& c : cases) {
        g_currentConv = c.conv;
        g_main->layoutMain();
        SCOPED_TRACE(c.conv);
        EXPECT_EQ(g_main->button(MainControl::Call)->isVisible(), c.calls);
        EXPECT_EQ(g_main->button(MainControl::VideoCall)->isVisible(), c.calls);
        EXPECT_EQ(g_main->button(MainControl::ManageGroup)->isVisible(), c.groupManage);
    }
}

TEST_F(MainWindowLayoutTest, SelectionModeSwapsComposeControlsForTheSelectionBar) {
    EXPECT_FALSE(g_main->button(MainControl::SelectCount)->isVisible());
    EXPECT_TRUE(g_edit->isVisible());
    selectionState().active = true;
    g_ui.showSelectBar(true, "已选 3 条");
    for (MainControl id : {MainControl::SelectCount, MainControl::SelectForward,
                           MainControl::SelectDelete, MainControl::SelectCancel})
        EXPECT_TRUE(g_main->button(id)->isVisible()) << int(id);
    for (MainControl id :
         {MainControl::Send, MainControl::File, MainControl::Photo, MainControl::Voice})
        EXPECT_FALSE(g_main->button(id)->isVisible()) << int(id);
    EXPECT_FALSE(g_edit->isVisible());
    EXPECT_EQ(g_main->button(MainControl::SelectCount)->text(), "已选 3 条");
    selectionState().active = false;
    g_ui.showSelectBar(false, "已选 0 条");
    EXPECT_TRUE(g_edit->isVisible());
}

TEST_F(MainWindowLayoutTest, WindowHasMinimumSizeAndTitle) {
    // The offscreen screen is 800 wide: the minimum never exceeds the work area.
    EXPECT_EQ(g_main->minimumSize(), QSize(880, 580).boundedTo(workAreaNear(g_main).size()));
    EXPECT_EQ(g_main->windowTitle(), "Parlora");
    EXPECT_FALSE(g_main->windowIcon().isNull());
}

}  // namespace
