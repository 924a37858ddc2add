/*
 * Checks what happens when messages enter, leave or replace nothing in the shared store g_msgs.
 * Tests call appendMessage directly, or onNewMessageEvent where toasts, notifications and the
 * taskbar flag matter as well. They set up shared state such as g_currentConv and g_unread by
 * hand, then read the effects from it and from the counters and records in ui_. Tests on saving
 * call flushHistory before they read the file, which has to equal the encoded lines of g_msgs in
 * order.
 */
#include "conversations/store.h"

#include "conversations/compose.h"
#include "core/files.h"
#include "storage/history_codec.h"
#include "tests/conversations/conv_fixture.h"

namespace {

// One arriving message and its expected effects. The first group of fields sets the scene; the
// three numbers at the end are totals after that single append.
struct ArrivalCase {
    const char* what;
    std::string current;
    std::string conv;
    bool own;
    bool atBottom;
    bool scrollAlways;
    int unread;  // of the message's conversation afterwards
    int scrolls;
    int chatLayouts;
};

// GoogleTest finds this overload through the type's namespace and prints the description for a
// failing case; without it the parameter would be shown as raw bytes.
void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.what;
}

class Arrival : public ConvTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrival, CountsUnreadOrMovesTheView) {
    const ArrivalCase& c = GetParam();
    g_currentConv = c.current;
    ui_.atBottom = c.atBottom;
    auto m = peerMsg(c.conv, "x", c.own ? kMe : kPeer);
    appendMessage(std::move(m), c.scrollAlways);
    EXPECT_EQ(g_unread[c.conv], c.unread);
    EXPECT_EQ(ui_.scrolls, c.scrolls);
    EXPECT_EQ(ui_.layoutChat, c.chatLayouts);
    // The user list shows the unread counts, so it is repainted once when the count rises and not
    // at all otherwise. As one message arrives, the unread number doubles as the expected number
    // of repaints.
    EXPECT_EQ(ui_.repaintUsers, c.unread);
    ASSERT_EQ(g_msgs.size(), 1u);
}

// In these rows a message is either counted as unread or laid out in the chat, never both. The
// scrolled-up row has a layout but no scroll, so the reader's place is kept. The row with one's
// own message into another conversation still scrolls and lays out.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arrival,
    ::testing::Values(ArrivalCase{"peer into public while a private chat is shown", kPeer, "public",
                                  false, true, false, 1, 0, 0},
                      ArrivalCase{"own message into another conversation", "public", kPeer, true,
                                  true, false, 0, 1, 1},
                      ArrivalCase{"peer into the current one, at the bottom", "public", "public",
                                  false, true, false, 0, 1, 1},
                      ArrivalCase{"peer into the current one, scrolled up", "public", "public",
                                  false, false, false, 0, 0, 1},
                      ArrivalCase{"scroll forced while scrolled up", "public", "public", true,
                                  false, true, 0, 1, 1},
                      ArrivalCase{"peer into a group not shown", "public", "group:g", false, true,
                                  false, 1, 0, 0}));

TEST_F(ConvTest, UnreadCountsAddUpAndSwitchingClearsThem) {
    g_currentConv = kPeer;
    appendMessage(peerMsg("public", "1"), false);
    appendMessage(peerMsg("public", "2"), false);
    EXPECT_EQ(g_unread["public"], 2);
    switchConversation("public");
    EXPECT_EQ(g_unread["public"], 0);
    EXPECT_EQ(g_currentConv, "public");
    switchConversation("group:new");
    // count() has to come before the next line, since operator[] would itself create the entry.
    // Switching to a conversation not seen before must leave an entry of 0.
    ASSERT_TRUE(g_unread.count("group:new"));
    EXPECT_EQ(g_unread["group:new"], 0);
}

// Only a message written by the peer in their own private conversation sets its name. One's own
// message there must not rename it to "Me", and a public message must not add a name at all, hence
// the comparison of the whole map.
TEST_F(ConvTest, PrivateConversationsTakeTheirPeersLatestName) {
    appendMessage(peerMsg(kPeer, "1", kPeer, "Bea"), false);
    EXPECT_EQ(g_convNames[kPeer], "Bea");
    appendMessage(peerMsg(kPeer, "2", kPeer, "Beatrix"), false);
    EXPECT_EQ(g_convNames[kPeer], "Beatrix");
    appendMessage(peerMsg(kPeer, "3", kMe, "Me"), false);
    appendMessage(peerMsg("public", "4", "cccccccccccccccccccccccc", "Cid"), false);
    EXPECT_EQ(g_convNames, (std::map<std::string, std::string>{{kPeer, "Beatrix"}}));
}

// appendMessage does not filter duplicates: two messages with the same mid are both kept and both
// written.
TEST_F(ConvTest, EveryMessageIsStoredAndSavedEvenTwice) {
    appendMessage(peerMsg("public", "same"), false);
    appendMessage(peerMsg("public", "same"), false);
    ASSERT_EQ(g_msgs.size(), 2u);
    EXPECT_EQ(g_msgs[0]->mid, g_msgs[1]->mid);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(readFileBytes(historyPath()),
              encodeHistoryLine(*g_msgs[0]) + encodeHistoryLine(*g_msgs[1]));
}

TEST_F(ConvTest, RemovingAndClearingKeepTheFileInStep) {
    for (const char* t : {"a", "b", "c"}) appendMessage(peerMsg("public", t), false);
    EXPECT_EQ(removeMessagesIf([](const Msg& m) { return m.text == "b"; }), 1);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(readFileBytes(historyPath()),
              encodeHistoryLine(*g_msgs[0]) + encodeHistoryLine(*g_msgs[1]));
    // "c" has moved from index 2 to index 1, and the lookup by mid must still find it.
    EXPECT_EQ(findMessage(g_msgs[1]->mid), g_msgs[1]);
    EXPECT_EQ(findMessage("none"), nullptr);
    g_unread["x"] = 3;
    // A quote waiting in the composer refers to a message, so clearing the store has to end it
    // along with the unread counts.
    composerQuote().active = true;
    clearAllMessages();
    EXPECT_TRUE(g_msgs.empty());
    EXPECT_TRUE(g_unread.empty());
    EXPECT_FALSE(composerQuote().active);
    ASSERT_TRUE(flushHistory());
    // The file must exist and be empty. If it could not be read, the result would hold no value
    // and would not equal "".
    EXPECT_EQ(readFileBytes(historyPath()), "");
}

// One message in hand removed at a time, from the middle, the end and the
// start, with the file in step after each; one not stored is refused.
TEST_F(ConvTest, RemovingOneMessageLeavesTheOthersAndTheFileInStep) {
    for (const char* t : {"a", "b", "c", "d", "e"}) appendMessage(peerMsg("public", t), false);
    auto texts = [] {
        std::string out;
        for (const Msg* m : g_msgs) out += m->text;
        return out;
    };
    auto fullRewrite = [] {
        std::string out;
        for (const Msg* m : g_msgs) out += encodeHistoryLine(*m);
        return out;
    };
    // Each index applies to the list left by the step before: 2 takes "c" from "abcde", 3 then
    // takes "e" from "abde", and 0 takes "a" from "abd", leaving "bd".
    for (const auto& [at, left] : {std::pair<size_t, const char*>{2, "abde"}, {3, "abd"}, {0, "bd"}}) {
        EXPECT_TRUE(removeMessage(g_msgs[at])) << left;
        EXPECT_EQ(texts(), left);
        ASSERT_TRUE(flushHistory());
        EXPECT_EQ(readFileBytes(historyPath()), fullRewrite()) << left;
    }
    Msg stranger;
    EXPECT_FALSE(removeMessage(&stranger));
    EXPECT_EQ(texts(), "bd");
}

// One incoming message, given by its conversation, kind and text, with the desktop notification
// expected for it.
struct NoticeCase {
    const char* what;
    std::string conv;
    std::string kind;
    std::string text;
    std::string title;
    std::string body;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.what;
}

class Notice : public ConvTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(Notice, TitleAndBodyTellWhereAndWhat) {
    const NoticeCase& c = GetParam();
    Group team;
    team.gid = "g1";
    team.name = "Team";
    // Only g1 is known, so a message to group:zz has no name to show and its title falls back to
    // the general word for a group chat.
    g_groupsUi = {team};
    // Needed for any notification at all, since none is shown while the program is in front.
    ui_.foreground = false;
    auto m = peerMsg(c.conv, c.text);
    m->kind = MsgKind::fromWire(c.kind);
    // Set for each kind on purpose: the name may appear in the body of a file message but not for
    // a photo or a voice message.
    m->fileName = "a.pdf";
    onNewMessageEvent(std::move(m));
    ASSERT_EQ(ui_.notes.size(), 1u);
    EXPECT_EQ(ui_.notes[0].first, c.title);
    EXPECT_EQ(ui_.notes[0].second, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Notice,
    ::testing::Values(
        NoticeCase{"public text", "public", "text", "hi", "公共广场 · Bea", "hi"},
        NoticeCase{"group photo", "group:g1", "photo", "", "Team · Bea", "[照片]"},
        NoticeCase{"unknown group voice", "group:zz", "voice", "3", "群聊 · Bea", "[语音]"},
        NoticeCase{"private file", kPeer, "file", "", "Bea 发来私聊消息", "[文件] a.pdf"},
        NoticeCase{"long text cut at 120", "public", "text", std::string(130, 'x') + "y",
                   "公共广场 · Bea", std::string(120, 'x')}));

// Tries the two conditions one at a time: first in front with the setting untouched, then behind
// with notifications off. Either is enough to suppress the notification.
TEST_F(ConvTest, NoNotificationInFrontOrWhenSwitchedOff) {
    onNewMessageEvent(peerMsg("public", "front"));
    ui_.foreground = false;
    g_notify = false;
    onNewMessageEvent(peerMsg("public", "off"));
    EXPECT_TRUE(ui_.notes.empty());
}

// The taskbar entry is flagged for every arrival while the program is not in
// front, also with notifications off; never while it is.
TEST_F(ConvTest, ArrivalAsksForAttentionOnlyFromBehind) {
    int asked = 0;
    // The hook holds a reference to the local counter, so it may only be called while this test
    // body runs.
    g_ui.askAttention = [&] { ++asked; };
    onNewMessageEvent(peerMsg("public", "front"));
    EXPECT_EQ(asked, 0);
    ui_.foreground = false;
    g_notify = false;
    onNewMessageEvent(peerMsg("public", "behind"));
    EXPECT_EQ(asked, 1);
}

// The toast expected when a message arrives while the public conversation is shown.
struct ToastCase {
    const char* what;
    std::string conv;
    bool atBottom;
    std::string toast;  // empty: none
};

void PrintTo(const ToastCase& c, std::ostream* os) {
    *os << c.what;
}

class ArrivalToast : public ConvTest, public ::testing::WithParamInterface<ToastCase> {};

TEST_P(ArrivalToast, SaysWhoWroteWhere) {
    g_currentConv = "public";
    ui_.atBottom = GetParam().atBottom;
    onNewMessageEvent(peerMsg(GetParam().conv, "x"));
    // At the bottom of the current conversation the new message is already in view, so no toast is
    // due; scrolled up it would go unnoticed.
    EXPECT_EQ(lastToast(), GetParam().toast);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalToast,
    ::testing::Values(ToastCase{"current, at the bottom", "public", true, ""},
                      ToastCase{"current, scrolled up", "public", false, "Bea 发来新消息"},
                      ToastCase{"a group", "group:g", true, "Bea 在群聊发来新消息"},
                      ToastCase{"private", kPeer, true, "Bea 发来私聊消息"}));

// Separate from the table above because ArrivalToast always shows the public conversation, where a
// public message is worded differently.
TEST_F(ConvTest, PublicToastWhenAnotherConversationIsShown) {
    g_currentConv = kPeer;
    onNewMessageEvent(peerMsg("public", "x"));
    EXPECT_EQ(lastToast(), "Bea 在公共广场发来新消息");
}

}  // namespace
