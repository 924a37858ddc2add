// What a screen reader finds in the main window's painted parts: the rows of
// the users list, the messages of the chat view, the profile, the header,
// the announcement, the quote bar and the transfers, with their actions.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "conversations/compose.h"
#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/text.h"
#include "core/toast.h"
#include "tests/ui/accessibility_support.h"
#include "tests/ui/main_test_support.h"
#include "ui/main_paint.h"

namespace {

// Each test starts in the public conversation with five list rows in a fixed order: the public
// one, the group, the own user, Alice and an offline peer. Tests pick rows by that index, so
// rows()[3] is Alice until the list changes.
class AccessibilityTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        g_usersUi = {testUser(kOwnCid, "测试员", "10.77.0.11"),
                     testUser("c1", "Alice", "10.77.0.12")};
        g_groupsUi = {testGroup("g1", "Hiking", kOwnCid, 3)};
        g_groupsUi[0].announce = "周六爬山";
        // This peer is absent from g_usersUi, so its row comes from the stored message alone and
        // reads as offline.
        store("c9", "老张", "text", "还在吗", "c9");  // a peer gone offline
        g_unread["c1"] = 3;
        g_userList->refresh();
    }
    void TearDown() override {
        // Replaces a command that may still refer to a local variable of the finished test.
        setSettingsCommand([] {});
        MainWindowTest::TearDown();
    }
    // Appends straight to g_msgs, without laying out or refreshing anything. g_msgs holds
    // pointers, so the returned reference stays good while more messages are added, and tests use
    // it to fill in further fields. The serial keeps message ids distinct, as in "c9-1-1".
    Msg& store(const std::string& cid, const std::string& name, const std::string& kind,
               const std::string& text, const std::string& conv = kPublicConv) {
        auto* m = new Msg;
        m->cid = cid;
        m->name = name;
        m->kind = MsgKind::fromWire(kind);
        m->text = text;
        m->conv = conv;
        m->time = "09:30";
        m->mid = cid + "-1-" + std::to_string(++serial_);
        g_msgs.push_back(m);
        return *m;
    }
    std::vector<QAccessibleInterface*> rows() const {
        return accessibleChildren(g_userList, QAccessible::ListItem);
    }
    // Lays out first, because store() leaves the view unaware of new messages. The role filter
    // leaves out other children, such as the toast.
    std::vector<QAccessibleInterface*> messages() const {
        g_chat->layoutChat();
        return accessibleChildren(g_chat, QAccessible::ListItem);
    }
    int serial_ = 0;
};

TEST_F(AccessibilityTest, UsersListRowsCarryNameOnlineStateAndUnreadCount) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(g_userList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(nameOf(list), "会话列表");
    struct Row {
        std::string name, description;
        bool selected;
    };
    // The own user and the group's owner are both recognised by kOwnCid, and Alice's unread part
    // comes from the count of 3 set in SetUp.
    const Row expected[] = {
        {"公共广场", "所有人可见", true},
        {"Hiking", "群聊 · 3 人 · 群ID 12345673 · 你是群主", false},
        {"测试员（我）", "在线 · 10.77.0.11", false},
        {"Alice", "在线 · 10.77.0.12 · 未读 3 条", false},
        {"老张", "离线", false},
    };
    const auto found = rows();
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(nameOf(found[i]), expected[i].name) << i;
        EXPECT_EQ(descriptionOf(found[i]), expected[i].description) << i;
        EXPECT_EQ(bool(found[i]->state().selected), expected[i].selected) << i;
        EXPECT_TRUE(found[i]->state().focusable);
        EXPECT_EQ(found[i]->parent(), list);
        // The rows are the list's last children: with two other children ahead of five rows, row 0
        // would have index 2.
        EXPECT_EQ(list->indexOfChild(found[i]), list->childCount() - int(found.size()) + int(i));
    }
    // A row's place on screen finds it again, as a pointing screen reader does.
    const QRect third = found[3]->rect();
    EXPECT_EQ(third.size(), QSize(g_userList->contentWidth(), sc(58)));
    EXPECT_EQ(list->childAt(third.center().x(), third.center().y()), found[3]);
}

TEST_F(AccessibilityTest, PressingARowOpensItsConversation) {
    QAccessibleInterface* alice = rows()[3];
    ASSERT_EQ(nameOf(alice), "Alice");
    // `alice` is kept across the press, so the checks below also show that state and description
    // are worked out when asked for, not when the interface was fetched.
    press(alice);
    EXPECT_EQ(g_currentConv, "c1");
    EXPECT_TRUE(alice->state().selected);
    EXPECT_EQ(descriptionOf(alice), "在线 · 10.77.0.12") << "read once opened";
    EXPECT_FALSE(rows()[0]->state().selected);
}

TEST_F(AccessibilityTest, RowsFollowTheListAsItChanges) {
    // An interface stands for a position, not a person: with Alice gone the offline peer moves
    // from index 4 to 3, and the interface for index 4 has no row left.
    QAccessibleInterface* last = rows().back();
    g_usersUi.pop_back();  // Alice leaves
    g_userList->refresh();
    const auto now = rows();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(nameOf(now[3]), "老张");
    EXPECT_FALSE(last->isValid()) << "a row past the end is gone";
    // Scrolled out of the panel, a row says so.
    g_main->resize(g_main->minimumSize());
    g_main->layoutMain();
    // Ten row heights exceed the four rows that remain, so the first must lie above the visible
    // part. It is set after layoutMain, so no layout runs between this and the check.
    usersPanelState().scroll = 10 * sc(58);
    EXPECT_TRUE(now[0]->state().offscreen);
}

TEST_F(AccessibilityTest, MessagesCarrySenderTimeKindAndText) {
    store(kPeerCid, "小王", "text", "你好");
    Msg& reply = store(kOwnCid, "测试员", "text", "收到");
    reply.quoteName = "小王";
    reply.quoteText = "你好";
    store(kPeerCid, "小王", "photo", "").fileName = "a.png";
    Msg& file = store(kPeerCid, "小王", "file", "");
    file.fileName = "报告.pdf";
    file.fileSize = 2048;
    store(kPeerCid, "小王", "voice", "5");
    store(kPeerCid, "小王", "call", "语音通话 00:42");
    QAccessibleInterface* chat = QAccessible::queryAccessibleInterface(g_chat);
    EXPECT_EQ(chat->role(), QAccessible::List);
    EXPECT_EQ(descriptionOf(chat), "公共广场");
    struct Row {
        std::string name, description;
    };
    // An own message is announced as "我" whatever name it was stored with. A voice message keeps
    // its seconds in the text, and a call is read without a sender.
    const Row expected[] = {
        {"小王：你好", "文字 · 09:30"},
        {"我：收到", "文字 · 09:30 · 引用 小王：你好"},
        {"小王：[照片]", "照片 · 09:30"},
        {"小王：[文件] 报告.pdf · " + fmtSize(2048), "文件 · 09:30"},
        {"小王：[语音] 5 秒", "语音 · 09:30"},
        {"语音通话 00:42", "通话记录 · 09:30"},
    };
    // The message from SetUp is not among these, as it belongs to conversation "c9"; it is the
    // single one found after the switch below.
    const auto found = messages();
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(nameOf(found[i]), expected[i].name) << i;
        EXPECT_EQ(descriptionOf(found[i]), expected[i].description) << i;
        EXPECT_FALSE(found[i]->state().selectable) << "only in selection mode";
    }
    // The reply's press goes to what it quotes; plain text offers none.
    EXPECT_FALSE(found[1]->actionInterface()->actionNames().isEmpty());
    EXPECT_TRUE(found[0]->actionInterface()->actionNames().isEmpty());
    // Another conversation's messages are not in this one.
    switchConversation("c9");
    const auto other = messages();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(nameOf(other[0]), "老张：还在吗");
}

TEST_F(AccessibilityTest, TheToastIsReadAfterTheMessagesWhileItShows) {
    store(kPeerCid, "小王", "text", "你好");
    showToast("已复制");
    QAccessibleInterface* chat = QAccessible::queryAccessibleInterface(g_chat);
    g_chat->layoutChat();
    ASSERT_EQ(messages().size(), 1u);
    // The toast comes after the messages, so it is the last child while it shows.
    QAccessibleInterface* toast = chat->child(chat->childCount() - 1);
    EXPECT_EQ(toast->role(), QAccessible::Notification);
    EXPECT_EQ(nameOf(toast), "已复制");
    EXPECT_TRUE(g_chat->rect().contains(g_chat->mapFromGlobal(toast->rect().center())));
    // Moving the deadline into the past ends the toast without waiting. No layout follows, so
    // validity has to be judged at the moment of the query.
    statusTexts().toastUntil = 0;  // its time is up
    EXPECT_FALSE(toast->isValid());
    EXPECT_EQ(chat->child(chat->childCount() - 1)->role(), QAccessible::ListItem);
}

// With no messages stored for the group, the description gives the empty-chat hint in place of the
// conversation's title.
TEST_F(AccessibilityTest, AnEmptyChatSaysSo) {
    switchConversation(groupConv("g1"));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(descriptionOf(QAccessible::queryAccessibleInterface(g_chat)),
              "群聊暂无消息，发第一条吧");
}

TEST_F(AccessibilityTest, PressingAMessageOpensItsContentOrMarksItInSelectionMode) {
    std::vector<std::string> opened;
    // Records the path instead of opening it, so no outside program starts.
    g_ui.openExternally = [&](const std::string& path) { opened.push_back(path); };
    Msg& photo = store(kPeerCid, "小王", "photo", "");
    photo.filePath = "/tmp/a.png";
    Msg& text = store(kPeerCid, "小王", "text", "一");
    auto found = messages();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_TRUE(found[1]->actionInterface()->actionNames().isEmpty()) << "text opens nothing";
    press(found[0]);
    EXPECT_EQ(opened, std::vector<std::string>{"/tmp/a.png"});

    QAccessibleInterface* chat = QAccessible::queryAccessibleInterface(g_chat);
    EXPECT_FALSE(chat->state().multiSelectable);
    // Entering the mode marks the message passed in, the text at index 1, and leaves the photo at
    // index 0 unmarked.
    enterSelectMode(&text);
    EXPECT_TRUE(chat->state().multiSelectable);
    found = messages();
    EXPECT_TRUE(found[1]->state().selectable);
    EXPECT_TRUE(found[1]->state().selected);
    EXPECT_FALSE(found[0]->state().selected);
    // The same press that opened the photo before now marks it, and the mark is kept on the
    // message itself.
    press(found[0]);
    EXPECT_TRUE(photo.selected);
    EXPECT_TRUE(found[0]->state().selected);
    exitSelectMode();
}

TEST_F(AccessibilityTest, ProfileAndHeaderAreReadAndTheProfileOpensTheSettings) {
    int settingsOpened = 0;
    setSettingsCommand([&] { ++settingsOpened; });
    g_main->grab();  // painting places the profile and the announcement
    QAccessibleInterface* profile = accessibleChild(g_main, QAccessible::Button, "测试员");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(descriptionOf(profile), "本机 10.77.0.11 · 打开设置");
    // The painted rectangle is in window coordinates while accessibility reports screen
    // coordinates, hence the mapping of its corner.
    EXPECT_EQ(profile->rect(), QRect(g_main->mapToGlobal(g_profileAvatarRect.topLeft()),
                                     g_profileAvatarRect.size()));
    press(profile);
    EXPECT_EQ(settingsOpened, 1);
    // Two are online, the own user and Alice; the offline peer has a row in the list but is not
    // counted.
    EXPECT_NE(accessibleChild(g_main, QAccessible::StaticText, "在线用户（2）"), nullptr);
    QAccessibleInterface* header = accessibleChild(g_main, QAccessible::Heading, "公共广场");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(descriptionOf(header), "2 人在线");

    switchConversation(groupConv("g1"));
    // The announcement belongs to the group now shown, so it needs a fresh paint before it has a
    // place to be found at.
    g_main->grab();
    header = accessibleChild(g_main, QAccessible::Heading, "Hiking");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(descriptionOf(header), "群聊 · 3 人 · 你是群主");
    QAccessibleInterface* announce =
        accessibleChild(g_main, QAccessible::Button, "群公告：周六爬山");
    ASSERT_NE(announce, nullptr);
    QString shown;
    // Has to be registered before the press, because a modal box holds up the caller until it is
    // closed; the callback reads its text and then dismisses it with Escape. The cast relies on
    // that box being a QMessageBox.
    whenModalOpens([&](QWidget* w) {
        shown = static_cast<QMessageBox*>(w)->text();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    press(announce);
    EXPECT_EQ(shown, "周六爬山");
}

TEST_F(AccessibilityTest, QuoteBarAndTransfersAreRead) {
    startQuote(store(kPeerCid, "小王", "text", "明天见"));
    statusTexts().transfers.push_back({"k1", "发送 报告.pdf", 40});
    // Run after both the quote and the transfer are in place, so that one layout takes in both.
    g_main->layoutMain();
    EXPECT_NE(accessibleChild(g_main, QAccessible::StaticText, "引用 小王：明天见"), nullptr);
    QAccessibleInterface* bar = accessibleChild(g_main, QAccessible::ProgressBar, "发送 报告.pdf");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Value), "40%");
    // The quote is held outside this fixture, so it is dropped here rather than left for the next
    // test.
    clearQuote();
}

}  // namespace
