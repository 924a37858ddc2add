// The caret stays in the input box: after sending with the button, after
// leaving selection mode, after a menu or a dialog closes, and after
// switching conversations from the list.
#include <gtest/gtest.h>

#include <QMenu>
#include <QtTest/QTest>

#include "conversations/selection.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"

namespace {

class FocusTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        g_main->show();
        QApplication::setActiveWindow(g_main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(g_main));
        g_edit->setFocus();
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
};

TEST_F(FocusTest, SendButtonLeavesTheCaretInTheBox) {
    g_edit->setText("你好");
    QTest::mouseClick(g_main->button(MainControl::Send), Qt::LeftButton);
    EXPECT_EQ(g_edit->text(), "");
    EXPECT_EQ(focused(), g_edit);
    QTest::keyClicks(g_edit, "ok");
    EXPECT_EQ(g_edit->text(), "ok");
}

TEST_F(FocusTest, CancellingSelectionModeGivesTheBoxTheFocus) {
    auto* m = new Msg;
    m->kind = MsgKind::Text;
    m->text = "一";
    m->cid = kPeerCid;
    m->conv = kPublicConv;
    m->mid = "m-focus-1";
    g_msgs.push_back(m);
    enterSelectMode(m);
    EXPECT_FALSE(g_edit->isVisible());
    EXPECT_NE(focused(), g_main->searchEdit()) << "typing must not land in the search box";
    QTest::mouseClick(g_main->button(MainControl::SelectCancel), Qt::LeftButton);
    EXPECT_FALSE(selectionState().active);
    EXPECT_EQ(focused(), g_edit);
}

// What gets the keys once the window is active again is its focus widget.
TEST_F(FocusTest, ClosingAMenuOrADialogReturnsToTheBox) {
    whenModalOpens([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    QTest::mouseClick(g_main->button(MainControl::ChatMenu),
                      Qt::LeftButton);  // the conversation menu
    EXPECT_EQ(g_main->focusWidget(), g_edit);
    whenModalOpens([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    g_main->command(MainControl::About);  // the about dialog
    EXPECT_EQ(g_main->focusWidget(), g_edit);
}

TEST_F(FocusTest, SwitchingConversationFromTheListFocusesTheBox) {
    g_usersUi.push_back(testUser(kPeerCid, "小王", "10.77.0.12"));
    g_userList->refresh();
    g_main->searchEdit()->setFocus();
    ASSERT_EQ(focused(), g_main->searchEdit());
    const int peerRow = UsersRows().count() - 1;
    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier,
                      QPoint(sc(60), peerRow * sc(58) + sc(20)));
    EXPECT_EQ(g_currentConv, kPeerCid);
    EXPECT_EQ(focused(), g_edit);
}

}  // namespace
