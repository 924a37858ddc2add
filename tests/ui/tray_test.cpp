// The tray menu and its items, the foreground test and notification texts.
#include "ui/tray.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QtTest/QTest>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "tests/ui/main_test_support.h"
#include "ui/notification_service.h"
#include "conversations/store.h"

namespace {

class TrayTest : public MainWindowTest {};

TEST_F(TrayTest, MenuDoesNotOpenTwice) {
    // Starting at -1 separates "no modal opened" from "no menu was visible", which would give 0.
    int menusSeen = -1;
    QStringList items;
    // The callback has to be in place before the outer right click: what it fills in is compared
    // straight after that call, and closing the menu is what lets the call return.
    whenModalOpens([&](QWidget* w) {
        EXPECT_TRUE(g_trayMenuOpen);
        onTrayActivated(QSystemTrayIcon::Context);  // a second right click while open
        menusSeen = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(top) && top->isVisible()) ++menusSeen;
        // A separator becomes "-" and a checked item gets a tick, so g_notify = true gives "消息通知✓"
        // as the second entry.
        for (QAction* a : static_cast<QMenu*>(w)->actions())
            items << (a->isSeparator() ? "-" : a->text() + (a->isChecked() ? "✓" : ""));
        w->close();
    });
    g_notify = true;
    onTrayActivated(QSystemTrayIcon::Context);
    EXPECT_EQ(menusSeen, 1);
    EXPECT_EQ(items,
              (QStringList{"打开主页面", "消息通知✓", "开机自动启动", "网络诊断", "-", "退出程序"}));
    EXPECT_FALSE(g_trayMenuOpen);
}

TEST_F(TrayTest, NotificationItemFlipsAndSaves) {
    g_notify = true;
    runTrayCommand(TrayCommand::Notifications);
    EXPECT_FALSE(g_notify);
    // The settings file is read right after the command, so the change must be on disk by the time
    // runTrayCommand returns.
    std::ifstream in(settingsPath());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("notify=0\n"), std::string::npos);
    runTrayCommand(TrayCommand::Notifications);
    EXPECT_TRUE(g_notify);
}

TEST_F(TrayTest, ClickAndOpenItemRestoreTheWindow) {
    for (auto restore :
         std::vector<std::function<void()>>{[] { onTrayActivated(QSystemTrayIcon::Trigger); },
                                            [] { onTrayActivated(QSystemTrayIcon::DoubleClick); },
                                            [] { runTrayCommand(TrayCommand::Open); }}) {
        // Hiding the window in each round makes every one of the three ways bring it back by
        // itself.
        g_main->hide();
        EXPECT_FALSE(appInForeground());
        restore();
        EXPECT_TRUE(g_main->isVisible());
        EXPECT_EQ(g_main->focusWidget(), g_edit);
    }
    g_main->showMinimized();
    EXPECT_FALSE(appInForeground());
    runTrayCommand(TrayCommand::Open);
    EXPECT_FALSE(g_main->isMinimized());
}

TEST_F(TrayTest, ExitItemEndsTheProgram) {
    bool exited = false;
    setTrayExit([&] { exited = true; });
    g_running = true;
    runTrayCommand(TrayCommand::Exit);
    EXPECT_TRUE(exited);
    EXPECT_TRUE(g_exiting);
    EXPECT_FALSE(g_running);
    EXPECT_FALSE(g_trayAdded);
    // Both lines undo global changes: the exit handler holds a reference to the local `exited`,
    // which is gone once the test returns.
    g_exiting = false;
    setTrayExit([] {});
}

TEST(NotificationText, MarkupIsEscaped) {
    // The ampersand has to be escaped before the angle brackets, or "<" would end as "&amp;lt;".
    // Chinese text passes unchanged.
    EXPECT_EQ(escapeNotificationBody("<b>hi</b> & 你好"), "&lt;b&gt;hi&lt;/b&gt; &amp; 你好");
}

}  // namespace

namespace {

class TrayUnreadTest : public MainWindowTest {};

TEST_F(TrayUnreadTest, TheIconCarriesABadgeAndTheTooltipTheCount) {
    // Two points of the 64 by 64 picture are sampled. One match proves a badge, while the icon for
    // 0 has to miss at both.
    auto badgeRed = [](int unread) {
        const QImage img = trayIconFor(unread).pixmap(64, 64).toImage();
        return img.pixelColor(45, 19) == colours::badge || img.pixelColor(40, 10) == colours::badge;
    };
    EXPECT_FALSE(badgeRed(0));
    EXPECT_TRUE(badgeRed(3));
    EXPECT_TRUE(badgeRed(150));
    EXPECT_EQ(trayToolTipFor(0).toStdString(), "Parlora");
    EXPECT_EQ(trayToolTipFor(3).toStdString(), "Parlora · 3 条未读消息");
}

TEST_F(TrayUnreadTest, ClickingAMessageNotificationOpensItsConversation) {
    g_notify = true;
    g_usersUi = {testUser("c1", "Alice", "10.77.0.12")};
    g_userList->refresh();
    ASSERT_EQ(g_currentConv, kPublicConv);
    g_main->hide();
    g_ui.notifyMessage("Alice 发来私聊消息", "晚上见", "c1");
    // The call takes no argument, so the conversation comes from the last notification, here "c1".
    openNotifiedConversation();
    EXPECT_TRUE(g_main->isVisible());
    EXPECT_EQ(g_currentConv, "c1");
    // A notice about no conversation (a group change) only brings the window back.
    switchConversation(kPublicConv);
    // This notice carries no conversation and must also drop the "c1" remembered from before, or
    // the next call would leave the square again.
    g_ui.notify("Parlora", "你已被移出群聊");
    openNotifiedConversation();
    EXPECT_EQ(g_currentConv, kPublicConv);
}

}  // namespace
