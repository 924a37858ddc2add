/*
 * Drives the group dialog without a window: a test opens a GroupDialogModel, sets the fields a
 * user would edit, and passes a control id to runDialogAction. The effects are then read from the
 * registry, from the recorded infos, toasts and questions, and from the outcome's `close`. The
 * model is a picture taken when the dialog opened, while the registry can change behind it, so
 * several tests change one and check what happens to the other.
 */
#include "groups/events/group_dialog_model.h"

#include "core/files.h"
#include "core/paths.h"
#include "groups/events/local_groups.h"
#include "groups/group_record.h"
#include "tests/groups/group_fixture.h"

namespace {

class GroupDialogLogic : public GroupTest {
  protected:
    // The base SetUp() empties the peer table, so it has to run before the peers are added.
    void SetUp() override {
        GroupTest::SetUp();
        addPeer(peer(kBob, "Bob", "127.0.0.2"));
        addPeer(peer(kCy, "Cy", "127.0.0.3"));
        addPeer(peer(kDee, "Dee", "127.0.0.4"));
    }
    // Gives the row to select for a cid. A cid that is not listed gives the list's size, which is
    // no valid row.
    static int indexOf(const std::vector<std::string>& cids, const std::string& cid) {
        return int(std::find(cids.begin(), cids.end(), cid) - cids.begin());
    }
};

}  // namespace

TEST_F(GroupDialogLogic, CreateNeedsANameAndTakesTheChosenPeers) {
    GroupDialogModel m = createDialogModel();
    ASSERT_EQ(m.peers.size(), 3u);
    // A name of nothing but blanks counts as empty: the dialog stays open and tells the user why.
    m.name = " \t\r\n ";
    EXPECT_FALSE(runDialogAction(m, kDlgOk).close);
    EXPECT_EQ(infos, std::vector<std::string>{"先给群聊起个名字"});

    // The blanks around the name go and the rest is cut to 30 characters, so 40 letters leave 30.
    m.name = "  " + std::string(40, 'n') + " ";
    m.isPublic = true;
    // Neither the order of the selection nor a repeated row matters: {2, 0, 2} gives the creator
    // first, then peers 0 and 2 once each.
    m.selectedPeers = {2, 0, 2};
    const DialogOutcome out = runDialogAction(m, kDlgOk);
    ASSERT_TRUE(out.close);
    const Group g = *stored(out.createdGid);
    EXPECT_EQ(g.name, std::string(30, 'n'));
    EXPECT_EQ(g.owner, kMe);
    EXPECT_TRUE(g.isPublic);
    EXPECT_FALSE(g.allow);
    EXPECT_EQ(g.members, (std::vector<std::string>{kMe, m.peers[0].cid, m.peers[2].cid}));
    EXPECT_EQ(g.names.at(kMe), "Me");
    EXPECT_EQ(g.groupId.size(), 8u);
    EXPECT_EQ(g_currentConv, "group:" + g.gid);
    EXPECT_EQ(toasts.back(), "群聊「" + g.name + "」已建立，群ID " + g.groupId);
    // The new group must already be on disk when the action returns. A missing file reads as "",
    // in which the gid is not found, so that fails the check too.
    EXPECT_NE(readFileBytes(appDataDir() + "/groups.txt").value_or("").find(g.gid),
              std::string::npos);
}

TEST_F(GroupDialogLogic, ControlsFollowTheRole) {
    Group g = team(kMe);
    // manageOf() stores the group on each call, so in the end the registry holds Bob's group with
    // `allow` set. The first two models still answer by the owner and flag they were opened with.
    GroupDialogModel owner = manageOf(g);
    g.owner = kBob;
    GroupDialogModel member = manageOf(g);
    g.allow = true;
    GroupDialogModel allowed = manageOf(g);
    for (int id : {kDlgName, kDlgAllow, kDlgPublic, kDlgAnnounce, kDlgPublish, kDlgKick, kDlgOk,
                   kDlgTransfer}) {
        EXPECT_TRUE(dialogControlEnabled(owner, id)) << id;
        EXPECT_FALSE(dialogControlEnabled(member, id)) << id;
    }
    EXPECT_TRUE(dialogControlEnabled(owner, kDlgAdd));
    EXPECT_FALSE(dialogControlEnabled(member, kDlgAdd));
    EXPECT_TRUE(dialogControlEnabled(allowed, kDlgAdd));
    for (int id : {kDlgLeave, kDlgCancel, kDlgMembers, kDlgInvite})
        EXPECT_TRUE(dialogControlEnabled(member, id)) << id;
    EXPECT_EQ(leaveButtonText(owner), "解散群聊");
    EXPECT_EQ(leaveButtonText(member), "退出群聊");

    // A disabled control's action does nothing.
    member.name = "Mine now";
    // The edited name sits in the model, but the control is disabled for a plain member, so the
    // action must stop before anything is stored.
    runDialogAction(member, kDlgOk);
    EXPECT_EQ(stored("g1")->name, "Team");
}

TEST_F(GroupDialogLogic, ListsShowNamesRolesAndNonMembers) {
    Group g = team(kMe);
    // With no name in the record, Cy's row falls back to the name in g_usersUi, which differs here
    // from the one in the peer table so that the source shows. The added member has no name
    // anywhere and appears as the first eight characters of its id.
    g.names.erase(kCy);
    g.members.push_back("ffffffffffffffffffffffff");
    g_usersUi = {peer(kCy, "Cy from panel", "127.0.0.3")};
    GroupDialogModel m = manageOf(g);
    EXPECT_EQ(m.memberTexts, (std::vector<std::string>{"Bob", "Me（群主）（我）", "Cy from panel",
                                                       "ffffffff"}));
    // Of the three peers online, Bob and Cy are members already, which leaves Dee to invite.
    EXPECT_EQ(m.inviteTexts, std::vector<std::string>{"Dee（127.0.0.4）"});
    EXPECT_EQ(publicBoxText(m), "公开群（可被搜索并加入）· 群ID 12345678");
    g.groupId.clear();
    EXPECT_EQ(publicBoxText(manageOf(g)), "公开群（可被搜索并加入）· 群ID 保存后生成");
}

TEST_F(GroupDialogLogic, OwnerActions) {
    GroupDialogModel m = manageOf(team(kMe));
    // Adding someone already in counts nothing; adding Dee counts one.
    m.selectedPeers = {};
    runDialogAction(m, kDlgAdd);
    EXPECT_EQ(toasts.back(), "先选择要拉入的人");
    // Row 0 of the invite list is Dee, the one peer online who is not a member.
    m.selectedPeers = {0};
    runDialogAction(m, kDlgAdd);
    EXPECT_EQ(toasts.back(), "已拉入 1 人");
    EXPECT_EQ(stored("g1")->members.back(), kDee);

    m.selectedMember = indexOf(m.memberCids, kMe);
    runDialogAction(m, kDlgKick);
    EXPECT_EQ(toasts.back(), "不能踢出自己");
    // Dee has a row only because the add above refreshed memberCids in this same model.
    m.selectedMember = indexOf(m.memberCids, kDee);
    runDialogAction(m, kDlgKick);
    EXPECT_EQ(toasts.back(), "已踢出该成员");
    EXPECT_FALSE(groupHasMember(*stored("g1"), kDee));
    EXPECT_EQ(stored("g1")->names.at(kDee), "Dee") << "a former member keeps the name";

    m.announce = "  notice  ";
    runDialogAction(m, kDlgPublish);
    EXPECT_EQ(stored("g1")->announce, "notice");
    EXPECT_EQ(toasts.back(), "群公告已发布");
    // An empty announcement is a valid one: it clears the old text and gets its own toast, unlike
    // an empty name, which is refused.
    m.announce = "";
    runDialogAction(m, kDlgPublish);
    EXPECT_EQ(toasts.back(), "群公告已清空");

    m.name = "";
    runDialogAction(m, kDlgOk);
    EXPECT_EQ(infos.back(), "群聊名称不能为空");
    m.name = "Renamed";
    m.allow = true;
    runDialogAction(m, kDlgOk);
    EXPECT_EQ(stored("g1")->name, "Renamed");
    EXPECT_TRUE(stored("g1")->allow);

    m.selectedMember = indexOf(m.memberCids, kCy);
    // Refusing the question must leave both the dialog and the owner as they were; the same row
    // stays selected for the second try.
    answer = false;
    EXPECT_FALSE(runDialogAction(m, kDlgTransfer).close);
    EXPECT_EQ(stored("g1")->owner, kMe);
    answer = true;
    EXPECT_TRUE(runDialogAction(m, kDlgTransfer).close);
    EXPECT_EQ(questions.back(), "确定把群主转让给「Cy」吗？转让后你将成为普通成员。");
    EXPECT_EQ(stored("g1")->owner, kCy);
    EXPECT_EQ(toasts.back(), "群主已转让给「Cy」");
}

TEST_F(GroupDialogLogic, LeavingAndDissolving) {
    // The fixture's `answer` starts as true, so this leave is confirmed at once.
    GroupDialogModel member = manageOf(team(kBob));
    EXPECT_TRUE(runDialogAction(member, kDlgLeave).close);
    EXPECT_EQ(questions.back(), "确定退出这个群聊吗？");
    EXPECT_FALSE(stored("g1"));
    EXPECT_EQ(toasts.back(), "你已退出群聊");
    EXPECT_EQ(g_currentConv, "public");

    // The same button dissolves the group when the user owns it, with another question and another
    // toast.
    GroupDialogModel owner = manageOf(team(kMe));
    answer = false;
    EXPECT_FALSE(runDialogAction(owner, kDlgLeave).close);
    EXPECT_TRUE(stored("g1"));
    answer = true;
    EXPECT_TRUE(runDialogAction(owner, kDlgLeave).close);
    EXPECT_EQ(questions.back(), "确定解散这个群聊吗？所有成员都会被移出。");
    EXPECT_FALSE(stored("g1"));
    EXPECT_EQ(toasts.back(), "群聊已解散");
}

TEST_F(GroupDialogLogic, AStaleDialogNeitherRestoresNorOverwrites) {
    GroupDialogModel m = manageOf(team(kMe));
    // Meanwhile a join was accepted on a connection thread.
    Group joined = *stored("g1");
    joined.members.push_back(kDee);
    store(joined);
    // The model was opened before Dee joined. Publishing must put only the announcement on the
    // record stored now; writing back the model's own member list would drop Dee.
    m.announce = "hello";
    runDialogAction(m, kDlgPublish);
    EXPECT_TRUE(groupHasMember(*stored("g1"), kDee)) << "the member that joined stays";

    // The group is removed while the dialog is open: it closes, nothing comes back.
    bool closed = false;
    // Holds pointers to locals of this test, so it is reset below before they go out of scope.
    g_groupDlg = {&m, [&] { closed = true; }};
    removeLocalGroup("g1");
    closeGroupDialogIfGone();
    EXPECT_TRUE(closed);
    g_groupDlg = {};
    // An action on a group that is gone closes the dialog and stores nothing, even with a valid
    // name.
    m.name = "Back";
    EXPECT_TRUE(runDialogAction(m, kDlgOk).close);
    EXPECT_FALSE(stored("g1"));
}
