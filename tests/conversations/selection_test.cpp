/*
 * Checks marking, deleting and forwarding of messages through the functions that act on marked
 * messages. A test fills the shared list g_msgs with add() or addFile(), marks a first message
 * with enterSelectMode and others with toggleSelected, and then runs an action that works on the
 * marks. Results are read back from g_msgs, from the flags on the messages and from ui_, which
 * records the select bar and the questions asked. After deletions the history file is compared
 * with a fresh encoding of the list, so memory and disk must agree.
 */
#include "conversations/selection.h"

#include "conversations/store.h"
#include "core/files.h"
#include "core/json.h"
#include "storage/history_codec.h"
#include "tests/conversations/conv_fixture.h"
#include "tests/conversations/loopback_sink.h"

using namespace std::chrono_literals;

namespace {

class Selection : public ConvTest {
  protected:
    // The raw pointer is taken before the move because `m` is null afterwards. The list owns the
    // message from then on, so the pointer must not be used once a test has deleted that message.
    Msg* add(const std::string& conv, const std::string& text, const std::string& kind = "text") {
        auto m = peerMsg(conv, text);
        m->kind = MsgKind::fromWire(kind);
        Msg* raw = m.get();
        appendMessage(std::move(m), false);
        return raw;
    }
    // With `present` false the path is set but nothing is written there, which is the state that
    // forwarding has to recognise as a missing file.
    Msg* addFile(const std::string& conv, const std::string& name, bool present) {
        Msg* m = add(conv, "", "file");
        m->fileName = name;
        m->filePath = home_.path() + "/" + name;
        if (present) {
            EXPECT_TRUE(writeFileAtomic(m->filePath, "data"));
        }
        return m;
    }
    // Flushes first so that pending changes are on disk before the read. An unreadable file gives
    // "<missing>", which can never equal the "" that fullRewrite() returns for an empty list, so a
    // lost file is not mistaken for an empty one.
    static std::string historyFile() {
        flushHistory();
        return readFileBytes(historyPath()).value_or("<missing>");
    }
    // Builds the expected file by encoding the messages in list order, so a comparison also
    // catches a wrong order or a leftover line.
    static std::string fullRewrite() {
        std::string out;
        for (const Msg* m : g_msgs) out += encodeHistoryLine(*m);
        return out;
    }
};

TEST_F(Selection, MarksOnlyNonCallMessagesAndShowsTheCount) {
    Msg* a = add("public", "a");
    Msg* b = add("public", "b");
    Msg* call = add("public", "通话", "call");
    enterSelectMode(a);
    EXPECT_TRUE(selectionState().active);
    EXPECT_TRUE(ui_.selectBarShown);
    EXPECT_EQ(ui_.selectBar, "已选 1 条");
    toggleSelected(b);
    // Toggling a call record does nothing: the bar stays at 2, the number reached with `a` and
    // `b`.
    toggleSelected(call);
    EXPECT_FALSE(call->selected);
    EXPECT_EQ(ui_.selectBar, "已选 2 条");
    toggleSelected(a);
    EXPECT_EQ(selectedCount(), 1);
    exitSelectMode();
    EXPECT_FALSE(ui_.selectBarShown);
    EXPECT_EQ(selectedCount(), 0);
}

// The selection lives in two places, the mode and the flag on each message, and a switch of
// conversation has to reset both.
TEST_F(Selection, SwitchingAwayAndBackShowsNothingMarked) {
    Msg* a = add("public", "a");
    enterSelectMode(a);
    switchConversation(kPeer);
    switchConversation("public");
    EXPECT_FALSE(selectionState().active);
    EXPECT_FALSE(a->selected);
}

TEST_F(Selection, DeletingOneMessageAsksFirst) {
    Msg* a = add("public", "a");
    Msg* call = add("public", "c", "call");
    // ui_.answer is the reply given to the confirmation question. A refusal must leave both
    // messages stored; the question is recorded either way.
    ui_.answer = false;
    deleteMessage(a);
    EXPECT_EQ(g_msgs.size(), 2u);
    EXPECT_EQ(ui_.questions.back(),
              "确定删除这条消息吗？\n\n只删除你这台电脑上的记录，对方不受影响。");
    ui_.answer = true;
    deleteMessage(call);
    EXPECT_EQ(ui_.questions.back(),
              "确定删除这条通话记录吗？\n\n只删除你这台电脑上的记录，对方不受影响。");
    ASSERT_EQ(g_msgs.size(), 1u);
    // Compares addresses, so the message that remains must be the same object and not a copy.
    EXPECT_EQ(g_msgs[0], a);
    EXPECT_EQ(lastToast(), "已删除本机记录");
    EXPECT_EQ(historyFile(), fullRewrite());
}

TEST_F(Selection, DeletingTheMarkedOnes) {
    // With nothing marked there is a hint and no question, because there would be nothing to
    // confirm.
    deleteSelected();
    EXPECT_EQ(lastToast(), "先选择要删除的消息");
    EXPECT_TRUE(ui_.questions.empty());
    Msg* a = add("public", "a");
    add("public", "b");
    Msg* c = add("public", "c");
    enterSelectMode(a);
    toggleSelected(c);
    deleteSelected();
    EXPECT_EQ(ui_.questions.back(),
              "确定删除选中的 2 条消息吗？\n\n只删除你这台电脑上的记录，对方不受影响。");
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0]->text, "b");
    EXPECT_FALSE(selectionState().active);
    EXPECT_EQ(lastToast(), "已删除 2 条本机记录");
    EXPECT_EQ(historyFile(), fullRewrite());
}

TEST_F(Selection, DeletingTheConversationTakesMarkedOnesAndLeavesOthers) {
    Msg* a = add("public", "a");
    add("public", "b");
    add(kPeer, "private");
    g_unread["public"] = 4;
    enterSelectMode(a);
    // Works on the whole conversation and not on the marks: `b` goes although only `a` was marked,
    // while the message under kPeer stays.
    deleteCurrentConversation();
    EXPECT_EQ(ui_.questions.back(),
              "确定删除当前聊天的记录吗？\n\n只删除你这台电脑上的记录，对方和其他人的记录不受影响，"
              "不能双向删除。");
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0]->conv, kPeer);
    EXPECT_EQ(g_unread["public"], 0);
    EXPECT_EQ(ui_.scrollsToTop, 1);
    EXPECT_EQ(lastToast(), "已删除本机聊天记录 2 条");
    EXPECT_EQ(ui_.selectBar, "已选 0 条");
    // The conversation is already empty here; deleting it again is no error and reports 0.
    deleteCurrentConversation();
    EXPECT_EQ(lastToast(), "已删除本机聊天记录 0 条");
    EXPECT_EQ(historyFile(), fullRewrite());
}

TEST_F(Selection, ForwardSkipsCallsAndMissingFilesAndNamesThem) {
    Msg* text = add("public", "hello");
    text->quoteText = "not carried";
    Msg* file = addFile("public", "here.txt", true);
    Msg* gone = addFile("public", "gone.txt", false);
    Msg* call = add("public", "c", "call");
    enterSelectMode(text);
    for (Msg* m : {file, gone, call}) toggleSelected(m);
    call->selected = true;  // even if a call record were marked
    forwardSelectedTo("public");
    // `text` and `file` are sent. The call record is counted as skipped together with the missing
    // file, which makes 2.
    EXPECT_EQ(lastToast(), "已转发 2 条，2 条文件不存在已跳过");
    ASSERT_EQ(g_msgs.size(), 6u);
    // Four originals come first, so the copies are at 4 and 5, in the order of their originals. A
    // copy is a new message of one's own, with its own mid and without the quote.
    const Msg& copy = *g_msgs[4];
    EXPECT_EQ(copy.cid, kMe);
    EXPECT_EQ(copy.text, "hello");
    EXPECT_EQ(copy.quoteText, "");
    EXPECT_NE(copy.mid, text->mid);
    EXPECT_EQ(g_msgs[5]->filePath, file->filePath);
    EXPECT_FALSE(selectionState().active);
    EXPECT_EQ(selectedCount(), 0);
}

TEST_F(Selection, ForwardToOneselfStoresButSendsNothing) {
    LoopbackSink peer;
    // The peer is online and listening, so silence on its port shows that the forward was kept
    // local and not that nobody could receive it.
    addOnlinePeer(kPeer, "Bea", peer.port());
    Msg* a = add("public", "a");
    Msg* b = add("public", "b");
    enterSelectMode(a);
    toggleSelected(b);
    forwardSelectedTo(kMe);
    EXPECT_EQ(lastToast(), "已转发 2 条");
    EXPECT_EQ(inConv(kMe).size(), 2u);
    EXPECT_EQ(g_unread[kMe], 0);
    // That nothing arrives can only be shown by waiting, hence the short 300 ms; the check for a
    // real arrival below allows 5 s.
    EXPECT_TRUE(peer.headers(1, 300ms).empty());

    // The same peer does get what is forwarded to it.
    enterSelectMode(a);
    forwardSelectedTo(kPeer);
    auto got = peer.headers(1, 5s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(parseJson(got[0]).get("text"), "a");
}

TEST_F(Selection, ForwardToAnOfflinePeerOrWithEverythingSkipped) {
    Msg* a = add("public", "a");
    enterSelectMode(a);
    forwardSelectedTo(kPeer);
    EXPECT_EQ(lastToast(), "对方/群成员不在线，转发未发送");
    // The copy is stored in the target conversation even though it could not be sent.
    EXPECT_EQ(inConv(kPeer).size(), 1u);

    Msg* gone = addFile("public", "gone.txt", false);
    enterSelectMode(gone);
    forwardSelectedTo(kPeer);
    // The peer is still offline, but with nothing left to send the toast gives the counts and not
    // the offline warning.
    EXPECT_EQ(lastToast(), "已转发 0 条，1 条文件不存在已跳过");
}

TEST_F(Selection, ForwardTargetsListPublicGroupsAndUsers) {
    addGroup("g1", "Team", {kMe});
    addOnlinePeer(kPeer, "Bea", 1);
    auto targets = forwardTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets[0].conv, "public");
    EXPECT_EQ(targets[0].label, "公共广场");
    // `at` walks through the targets in the expected order: the public conversation, then groups,
    // then users, both in the order of their UI lists. It moves on in the second check of each
    // loop.
    size_t at = 1;
    for (const Group& g : g_groupsUi) {
        ASSERT_LT(at, targets.size());
        EXPECT_EQ(targets[at].conv, "group:" + g.gid);
        EXPECT_EQ(targets[at++].label, "群聊 · " + g.name);
    }
    for (const User& u : g_usersUi) {
        ASSERT_LT(at, targets.size());
        EXPECT_EQ(targets[at].conv, u.cid);
        EXPECT_EQ(targets[at++].label,
                  u.cid == kMe ? u.name + "（我自己）" : u.name + "（" + u.ip + "）");
    }
    EXPECT_EQ(at, targets.size());
    // Without these sizes the loops above could pass over empty lists. One group and two users,
    // oneself included, make 4 targets with the public one.
    EXPECT_EQ(g_groupsUi.size(), 1u);
    EXPECT_EQ(g_usersUi.size(), 2u);
}

}  // namespace
