// The main window's own surface, its commands and clicks, and closing to the tray.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "conversations/compose.h"
#include "core/clock.h"
#include "core/toast.h"
#include "media/avatar.h"
#include "tests/ui/main_test_support.h"
#include "ui/about_dialog.h"
#include "ui/buttons.h"
#include "ui/group_dialog.h"
#include "ui/main_paint.h"
#include "ui/tray.h"

namespace {

class MainWindowPaintTest : public MainWindowTest {};

TEST_F(MainWindowPaintTest, SurfaceBandsHaveTheirColours) {
    const QImage img = grabMain();
    EXPECT_EQ(img.pixelColor(100, 5), colours::deepGreen);    // profile header
    EXPECT_EQ(img.pixelColor(100, 95), colours::panelGrey);   // left panel
    EXPECT_EQ(img.pixelColor(249, 110), colours::separator);  // panel's edge
    EXPECT_EQ(img.pixelColor(600, 55), colours::separator);   // header's bottom line
    EXPECT_EQ(img.pixelColor(600, 634), colours::separator);  // compose area's top line
    EXPECT_EQ(img.pixelColor(600, 645), colours::panelGrey);  // compose area
    EXPECT_EQ(g_profileAvatarRect, QRect(14, 20, 48, 48));
    EXPECT_TRUE(g_announceRect.isNull());
}

TEST_F(MainWindowPaintTest, AnnouncementQuoteAndTransferBands) {
    Group g = testGroup("g1", "读书会", kPeerCid, 3);
    g.announce = "周六下午三点";
    g_groupsUi = {g};
    g_currentConv = "group:g1";
    composerQuote().active = true;
    composerQuote().name = "小王";
    composerQuote().text = "好的";
    statusTexts().transfers = {{"a", "发送 a.zip", 50}, {"b", "发送 b.zip", 0}};
    const QImage img = grabMain();
    EXPECT_EQ(g_announceRect, QRect(250, 56, 870, 40));
    EXPECT_EQ(img.pixelColor(1100, 60), QColor(0xFF, 0xF8, 0xDC));
    const MainLayout& m = g_main->lastLayout();
    EXPECT_EQ(m.chat, QRect(250, 96, 870, 634 - 36 - 36 - 96));
    EXPECT_EQ(img.pixelColor(1000, m.chatBottom + 2), QColor(0xEE, 0xF7, 0xF0));  // quote bar
    // Two transfers: two columns of (870 - 96) / 2 = 387; the first half filled.
    const int y = m.chatBottom + 36 + 26;
    EXPECT_EQ(img.pixelColor(262 + 20, y), colours::brandGreen);
    EXPECT_EQ(img.pixelColor(262 + 373 - 20, y), QColor(0xE1, 0xE1, 0xE1));
    EXPECT_EQ(img.pixelColor(262 + 387 + 20, y), QColor(0xE1, 0xE1, 0xE1));  // 0 % has no fill
    EXPECT_TRUE(g_main->button(MainControl::CancelAll)->isVisible());
    composerQuote().active = false;
}

TEST_F(MainWindowPaintTest, TransferColumns) {
    EXPECT_EQ(transferColumns(1), 1);
    EXPECT_EQ(transferColumns(2), 2);
    EXPECT_EQ(transferColumns(3), 3);
    EXPECT_EQ(transferColumns(7), 3);
}

TEST_F(MainWindowPaintTest, LongTransferNamesKeepTheirPercentage) {
    const std::string longName = "发送 " + std::string(200, 'n') + ".zip";
    for (int width : {80, 200, 600}) {
        const QString caption = transferCaption(longName, 42, width);
        EXPECT_TRUE(caption.endsWith(QStringLiteral(" 42%"))) << width;
        EXPECT_LE(QFontMetrics(g_fontSmall).horizontalAdvance(caption), width) << width;
        EXPECT_TRUE(caption.contains(QStringLiteral("…"))) << width;
    }
    EXPECT_EQ(transferCaption("发送 a.zip", 7, 600), QStringLiteral("发送 a.zip 7%"));
}

TEST_F(MainWindowPaintTest, OwnLetterTileStandsOutOfTheHeader) {
    avatarState().pictures.erase("self");
    const QImage img = grabMain();
    const QColor tile = img.pixelColor(g_profileAvatarRect.left() + sc(8), g_profileAvatarRect.top() + sc(3));
    EXPECT_NE(tile, colours::deepGreen);
    EXPECT_EQ(tile, colours::brandGreen);
}

TEST_F(MainWindowPaintTest, TitleCountsUnreadMessages) {
    EXPECT_EQ(g_main->windowTitle(), "Parlora");
    g_unread = {{"group:g1", 2}, {kPeerCid, 1}, {kPublicConv, 0}};
    g_ui.repaintUsers();
    EXPECT_EQ(g_main->windowTitle(), "(3) Parlora");
    g_unread.clear();
    g_ui.repaintUsers();
    EXPECT_EQ(g_main->windowTitle(), "Parlora");
}

class MainWindowCommandTest : public MainWindowTest {};

TEST_F(MainWindowCommandTest, CancelAllSetsTheCancelRequest) {
    g_cancelSend = false;
    g_main->command(MainControl::CancelAll);
    EXPECT_TRUE(g_cancelSend);
    g_cancelSend = false;
}

TEST_F(MainWindowCommandTest, ClickingTheQuoteCloseMarkDropsTheQuote) {
    composerQuote().active = true;
    composerQuote().name = "小王";
    composerQuote().text = "好的";
    g_main->layoutMain();
    const QRect close = g_main->lastLayout().quoteCancel;
    QTest::mouseClick(g_main, Qt::LeftButton, Qt::NoModifier, close.center());
    EXPECT_FALSE(composerQuote().active);
}

TEST_F(MainWindowCommandTest, ClickingTheAnnouncementShowsItInFull) {
    Group g = testGroup("g1", "读书会", kPeerCid, 3);
    g.announce = std::string(300, 'a');
    g_groupsUi = {g};
    g_currentConv = "group:g1";
    grabMain();
    QString title, text;
    whenModalOpens([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
        w->close();
    });
    QTest::mouseClick(g_main, Qt::LeftButton, Qt::NoModifier, QPoint(600, 70));
    EXPECT_EQ(title, "群公告");
    EXPECT_EQ(text.size(), 300);
}

TEST_F(MainWindowCommandTest, AnnouncementMarkupIsShownAsTyped) {
    // The announcement comes from a peer: tags in it are text, not formatting.
    Group g = testGroup("g1", "读书会", kPeerCid, 3);
    g.announce = "<b>周六</b> <a href=\"http://x\">报名</a>";
    g_groupsUi = {g};
    g_currentConv = "group:g1";
    grabMain();
    Qt::TextFormat format = Qt::AutoText;
    whenModalOpens([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) format = box->textFormat();
        w->close();
    });
    QTest::mouseClick(g_main, Qt::LeftButton, Qt::NoModifier, QPoint(600, 70));
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(MainWindowCommandTest, AboutOpensOnceAndGivesTheFocusBack) {
    QApplication::setActiveWindow(g_main);
    int opened = 0;
    AboutDialog* first = nullptr;
    whenModalOpens([&](QWidget* w) {
        first = g_aboutDlg;
        ++opened;
        g_main->command(MainControl::About);  // while open: only brought to the front
        EXPECT_EQ(g_aboutDlg, first);
        EXPECT_EQ(w->windowTitle(), "关于 Parlora");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    g_main->command(MainControl::About);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(g_aboutDlg, nullptr);
    EXPECT_EQ(g_main->focusWidget(), g_edit);
}

TEST_F(MainWindowCommandTest, EnterAndTheButtonCloseTheAboutDialog) {
    for (bool useButton : {false, true}) {
        whenModalOpens([&](QWidget* w) {
            if (useButton) {
                auto buttons = w->findChildren<QAbstractButton*>();
                ASSERT_EQ(buttons.size(), 1);
                QTest::mouseClick(buttons[0], Qt::LeftButton);
            } else {
                QTest::keyClick(w, Qt::Key_Return);
            }
        });
        g_main->command(MainControl::About);
        EXPECT_EQ(g_aboutDlg, nullptr);
    }
}

// Offscreen there is no tray, so closing keeps the window in the taskbar.
TEST_F(MainWindowCommandTest, ClosingWithoutATrayMinimizesAndHintsOnlyOnce) {
    g_minimizeHintShown = false;
    g_exiting = false;
    g_notify = false;  // switched off: no hint, and none later either
    g_main->close();
    EXPECT_TRUE(g_main->isVisible());
    EXPECT_TRUE(g_main->isMinimized());
    EXPECT_TRUE(g_minimizeHintShown);
    restoreMainWindow();
    EXPECT_TRUE(g_main->isVisible());
    EXPECT_FALSE(g_main->isMinimized());
    EXPECT_EQ(g_main->focusWidget(), g_edit);
    g_notify = true;
    g_minimizeHintShown = false;
}

}  // namespace

// A toast while a dialog has the focus shows over the dialog; with the main
// window in front, only the chat view shows it.
TEST_F(MainWindowCommandTest, ToastsShowOverTheDialogThatHasTheFocus) {
    GroupDialog dialog(g_main, createDialogModel());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    showToast("公告已发布");
    auto* toast = dialog.findChild<QWidget*>("parloraToast");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage img = dialog.grab().toImage();
    EXPECT_LT(img.pixelColor(dialog.width() / 2 - sc(40), dialog.height() - sc(26)).lightness(),
              120)
        << "no pill over the dialog's bottom";
    showToast("已保存");  // a newer one replaces it
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog.findChildren<QWidget*>("parloraToast").size(), 1);
    dialog.close();

    QApplication::setActiveWindow(g_main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(g_main));
    showToast("已复制");
    EXPECT_EQ(g_main->findChild<QWidget*>("parloraToast", Qt::FindDirectChildrenOnly), nullptr);
}
