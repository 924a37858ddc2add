// The keyboard reaches everything: Tab walks the main window in reading
// order, arrows and Enter work the users list and the chat view, Escape
// goes back to the input box and closes dialogs.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest/QTest>

#include "conversations/selection.h"
#include "conversations/store.h"
#include "tests/ui/accessibility_support.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"
#include "ui/chat_flash.h"
#include "ui/diag_window.h"
#include "ui/group_dialog.h"
#include "ui/search_bar.h"

namespace {

class KeyboardTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        g_usersUi = {testUser(kOwnCid, "测试员", "10.77.0.11"),
                     testUser("c1", "Alice", "10.77.0.12"), testUser("c2", "Bob", "10.77.0.13")};
        g_groupsUi = {testGroup("g1", "Hiking", kOwnCid, 3)};
        g_userList->refresh();
        g_main->show();
        QApplication::setActiveWindow(g_main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(g_main));
        g_edit->setFocus();
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focused(), Qt::Key(k), mods);
    }
    Msg& store(const std::string& kind, const std::string& text) {
        auto* m = new Msg;
        m->cid = kPeerCid;
        m->name = "小王";
        m->kind = MsgKind::fromWire(kind);
        m->text = text;
        m->conv = kPublicConv;
        m->time = "09:30";
        m->mid = numbered("m-key-", ++serial_);
        g_msgs.push_back(m);
        return *m;
    }
    // Gives the widget the focus the way Tab does.
    static void tabInto(QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), w);
    }
    int serial_ = 0;
};

TEST_F(KeyboardTest, TabWalksTheWindowInReadingOrderAndShiftTabWalksBack) {
    MainWindow& w = *g_main;
    const std::vector<QWidget*> expected = {
        w.button(MainControl::Settings),
        w.button(MainControl::Refresh),
        w.searchEdit(),
        w.button(MainControl::AddIp),
        w.button(MainControl::Scan),
        g_userList,
        w.button(MainControl::About),
        w.button(MainControl::CreateGroup),
        w.button(MainControl::ChatMenu),
        g_chat,
        w.button(MainControl::File),
        w.button(MainControl::Photo),
        w.button(MainControl::Voice),
        g_edit,
        w.button(MainControl::Send),
    };
    tabInto(expected.front());
    for (size_t i = 1; i < expected.size(); ++i) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), expected[i]) << "stop " << i;
    }
    EXPECT_EQ(g_edit->toPlainText(), "") << "Tab in the box moves on, it types nothing";
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), expected.front()) << "round again";
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), expected.back());
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), g_edit);
}

TEST_F(KeyboardTest, TabReachesTheCallButtonsInAPrivateConversation) {
    switchConversation("c1");
    tabInto(g_main->button(MainControl::CreateGroup));
    for (MainControl id : {MainControl::Call, MainControl::VideoCall, MainControl::ChatMenu}) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), g_main->button(id)) << int(id);
    }
}

TEST_F(KeyboardTest, TheOpenSearchBarComesRightAfterTheMessages) {
    g_main->searchBar()->open();
    tabInto(g_chat);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), g_main->searchBar()->edit());
    key(Qt::Key_Escape);
    EXPECT_EQ(focused(), g_edit) << "the bar's own Escape";
}

TEST_F(KeyboardTest, ArrowsMoveThroughTheUsersListAndEnterOpensTheRow) {
    // Rows: 公共广场, Hiking, 测试员, Alice, Bob.
    switchConversation("c1");
    tabInto(g_userList);
    EXPECT_EQ(g_userList->keyRow(), 3) << "the cursor starts on the conversation shown";
    struct Step {
        int key;
        int row;
    };
    const Step steps[] = {
        {Qt::Key_Down, 4}, {Qt::Key_Down, 4}, {Qt::Key_Home, 0}, {Qt::Key_Up, 0},
        {Qt::Key_End, 4},  {Qt::Key_Up, 3},   {Qt::Key_Up, 2},   {Qt::Key_Up, 1},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(g_userList->keyRow(), s.row) << s.key;
    }
    QAccessibleInterface* cursor = QAccessible::queryAccessibleInterface(g_userList)->focusChild();
    EXPECT_EQ(nameOf(cursor), "Hiking");
    EXPECT_TRUE(cursor->state().focused);
    key(Qt::Key_Return);
    EXPECT_EQ(g_currentConv, groupConv("g1"));
    EXPECT_EQ(focused(), g_edit) << "as after a click, the caret goes to the box";
}

TEST_F(KeyboardTest, TheUsersListScrollsToTheCursorAndEscapeReturnsToTheBox) {
    for (int i = 0; i < 30; ++i)
        g_usersUi.push_back(testUser(numbered("p", i), numbered("人", i), "10.77.1.1"));
    g_userList->refresh();
    tabInto(g_userList);
    key(Qt::Key_End);
    const QRect last = g_userList->rowRect(g_userList->keyRow());
    EXPECT_GT(usersPanelState().scroll, 0);
    EXPECT_LE(last.bottom(), g_userList->height());
    EXPECT_GE(last.top(), 0);
    key(Qt::Key_Home);
    EXPECT_EQ(usersPanelState().scroll, 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(focused(), g_edit);
    // Coming back keeps the cursor and leaves the list where the user scrolled it.
    tabInto(g_userList);
    key(Qt::Key_End);
    usersPanelState().scroll = 0;
    tabInto(g_main->searchEdit());
    tabInto(g_userList);
    EXPECT_EQ(g_userList->keyRow(), UsersRows().count() - 1);
    EXPECT_EQ(usersPanelState().scroll, 0);
}

TEST_F(KeyboardTest, MenuKeyOpensTheRowMenuOfTheCursorRow) {
    tabInto(g_userList);
    key(Qt::Key_End);  // Bob
    QStringList items;
    whenModalOpens([&](QWidget* w) {
        for (QAction* a : static_cast<QMenu*>(w)->actions())
            if (!a->isSeparator()) items << a->text();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(g_currentConv, "c2") << "the menu acts on the row it opened";
    EXPECT_EQ(items.size(), 2);
}

TEST_F(KeyboardTest, ArrowsMoveThroughTheMessagesAndEnterActsOnTheCursorRow) {
    std::vector<std::string> opened;
    g_ui.openExternally = [&](const std::string& path) { opened.push_back(path); };
    store("photo", "").filePath = "/tmp/a.png";
    store("text", "一");
    store("text", "二");
    g_chat->layoutChat();
    tabInto(g_chat);
    EXPECT_EQ(g_chat->keyRow(), 2) << "the cursor starts on the newest message in view";
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(g_chat->keyRow(), 0);
    QAccessibleInterface* cursor = QAccessible::queryAccessibleInterface(g_chat)->focusChild();
    EXPECT_EQ(nameOf(cursor), "小王：[照片]");
    EXPECT_TRUE(cursor->state().focused);
    key(Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{"/tmp/a.png"});
    // On a text message Enter opens its menu.
    key(Qt::Key_Down);
    bool menuOpened = false;
    whenModalOpens([&](QWidget* w) {
        menuOpened = qobject_cast<QMenu*>(w) != nullptr;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    key(Qt::Key_Return);
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(focused(), g_chat);
    // The menu key arrives as the platform's keyboard context menu event, placed
    // wherever the mouse is: the menu is still the cursor row's.
    key(Qt::Key_Up);
    const Msg* menuOf = nullptr;
    whenModalOpens([&](QWidget* w) {
        menuOf = g_chat->currentRows()[size_t(g_chat->keyRow())];
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            g_chat->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(g_chat, &byKey);
    EXPECT_EQ(menuOf, g_msgs[0]);
    key(Qt::Key_Escape);
    EXPECT_EQ(focused(), g_edit);
}

TEST_F(KeyboardTest, EnterOnAQuotingMessageGoesToTheQuotedOneWithTheCursor) {
    Msg& source = store("text", "原话");
    for (int i = 0; i < 40; ++i) store("text", numbered("中间", i));
    Msg& reply = store("text", "回复");
    reply.quoteName = "小王";
    reply.quoteText = "原话";
    reply.quoteId = source.mid;
    g_chat->layoutChat();
    g_chat->scrollToBottom();
    tabInto(g_chat);
    ASSERT_EQ(g_chat->currentRows()[size_t(g_chat->keyRow())], &reply);
    key(Qt::Key_Return);
    EXPECT_EQ(chatFlash().mid, source.mid) << "outlined";
    EXPECT_EQ(g_chat->currentRows()[size_t(g_chat->keyRow())], &source);
    EXPECT_GE(g_chat->rowRect(source).top(), 0) << "scrolled into view";
    key(Qt::Key_Down);
    EXPECT_EQ(g_chat->currentRows()[size_t(g_chat->keyRow())], g_msgs[1]) << "going on from there";
}

TEST_F(KeyboardTest, SpaceMarksMessagesInSelectionModeAndEscapeLeavesIt) {
    Msg& first = store("text", "一");
    Msg& second = store("text", "二");
    g_chat->layoutChat();
    enterSelectMode(&second);
    ASSERT_EQ(focused(), g_chat) << "the box hides, the messages take the keys";
    key(Qt::Key_Up);
    key(Qt::Key_Space);
    EXPECT_TRUE(first.selected);
    EXPECT_EQ(selectedCount(), 2);
    key(Qt::Key_Space);
    EXPECT_FALSE(first.selected);
    key(Qt::Key_Escape);
    EXPECT_FALSE(selectionState().active);
    EXPECT_EQ(focused(), g_edit);
}

TEST_F(KeyboardTest, SelectionModeStartsTheCursorOnTheMarkedMessage) {
    Msg& first = store("text", "一");
    store("text", "二");
    store("text", "三");
    g_chat->layoutChat();
    enterSelectMode(&first);
    ASSERT_EQ(focused(), g_chat);
    EXPECT_EQ(g_chat->keyRow(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(selectedCount(), 2);
    exitSelectMode();
}

TEST_F(KeyboardTest, HomeReachesTheOldestMessageOfALongHistory) {
    for (int i = 0; i < 3000; ++i) store("text", numbered("第", i));
    g_chat->layoutChat();
    g_chat->scrollToBottom();
    ASSERT_TRUE(g_chat->placingOlder()) << "the history is long enough to be placed in slices";
    tabInto(g_chat);
    key(Qt::Key_Home);
    EXPECT_EQ(g_chat->currentRows()[size_t(g_chat->keyRow())], g_msgs.front());
    const QRect oldest = g_chat->rowRect(*g_msgs.front());
    EXPECT_GE(oldest.top(), 0) << "scrolled to it";
    EXPECT_LE(oldest.bottom(), g_chat->height());
    key(Qt::Key_End);
    EXPECT_EQ(g_chat->currentRows()[size_t(g_chat->keyRow())], g_msgs.back());
}

TEST_F(KeyboardTest, EscapeClosesTheDialogs) {
    Msg& m = store("text", "一");
    const struct {
        const char* name;
        std::function<void()> open;
    } dialogs[] = {
        {"new group", [] { g_main->command(MainControl::CreateGroup); }},
        {"forward",
         [&m] {
             enterSelectMode(&m);
             g_main->command(MainControl::SelectForward);
         }},
        {"about", [] { g_main->command(MainControl::About); }},
    };
    for (const auto& d : dialogs) {
        bool closed = false;
        whenModalOpens([&](QWidget* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            closed = true;
        });
        d.open();
        EXPECT_TRUE(closed) << d.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << d.name;
    }
    exitSelectMode();
    // The diagnostics window is a window of its own, not a dialog; Escape closes it too.
    g_diagWindow = new DiagWindow(g_main);
    g_diagWindow->show();
    QApplication::setActiveWindow(g_diagWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(g_diagWindow));
    QTest::keyClick(g_diagWindow, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return g_diagWindow == nullptr; }, 2000));
}

}  // namespace
