/*
 * Runs the group dialog's logic apart from its widgets: it builds the model, says which controls
 * work and carries out the button pressed. runDialogAction replaces the model's group with the
 * stored one, tests the control again and calls one action. An action that alters a group stores
 * the change first, then sends events to online members. The outcome's first value is true once
 * the group is created, left, handed over or found gone, and false where the user can go on.
 */
#include "groups/events/group_dialog_model.h"

#include <algorithm>

#include "conversations/store.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "groups/events/group_events.h"
#include "groups/events/local_groups.h"
#include "groups/group_record.h"
#include "net/network.h"
#include "net/recipients.h"

OpenGroupDialog g_groupDlg;

namespace {

// Takes the list by value, so the erasing leaves the group's own member list alone. The own cid
// goes too, since this side has already made the change it announces.
std::vector<std::string> withoutCids(std::vector<std::string> cids,
                                     const std::vector<std::string>& leaveOut) {
    std::erase_if(cids, [&](const std::string& c) {
        return c == g_myCid || std::find(leaveOut.begin(), leaveOut.end(), c) != leaveOut.end();
    });
    return cids;
}

// The online members other than the own cid and `leaveOut`.
std::vector<User> otherMembersOnline(const Group& g,
                                     const std::vector<std::string>& leaveOut = {}) {
    return onlineByCids(withoutCids(g.members, leaveOut));
}

// Turns selected rows into items in list order, dropping repeats and rows outside the list: {3, 1,
// 1, 9} on five items gives items 1 and 3.
template <typename T>
std::vector<T> pick(const std::vector<T>& items, std::vector<int> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::vector<T> out;
    for (int i : indices)
        if (i >= 0 && size_t(i) < items.size()) out.push_back(items[size_t(i)]);
    return out;
}

// The member cid list 302 has selected; empty when none (or the list changed).
std::string selectedMember(const GroupDialogModel& m) {
    const int i = m.selectedMember;
    return i >= 0 && size_t(i) < m.memberCids.size() ? m.memberCids[size_t(i)] : std::string();
}

// A missing name and an empty one both give an empty string, and each caller picks its own
// substitute: transfer the whole cid, memberText the panel's name or the start of the cid.
std::string nameOf(const Group& g, const std::string& cid) {
    auto it = g.names.find(cid);
    return it == g.names.end() || it->second.empty() ? std::string() : it->second;
}

// The stored group changed by `change`; the working copy follows it.
bool change(GroupDialogModel& m, const std::function<bool(Group&)>& fn) {
    // The function works on the stored group, not on the dialog's copy, so changes made elsewhere
    // since the dialog opened are not overwritten.
    std::optional<Group> stored = updateLocalGroup(m.group.gid, fn);
    if (!stored) return false;
    // Events and lists built after this call use m.group, so it has to hold the stored result.
    m.group = std::move(*stored);
    refreshUsersUi();
    return true;
}

DialogOutcome create(GroupDialogModel& m) {
    const std::string name = trimW(m.name);
    if (name.empty()) {
        g_ui.showInfo("先给群聊起个名字");
        return {};
    }
    Group g;
    g.gid = newGid();
    g.name = utf16Prefix(name, kGroupNameLimit);
    g.owner = g_myCid;
    g.allow = m.allow;
    g.isPublic = m.isPublic;
    g.groupId = newGroupNumber();
    g.members = {g_myCid};
    g.names[g_myCid] = g_myName.get();
    // An empty choice is allowed and makes a group with the owner as its only member.
    const std::vector<User> chosen = pick(m.peers, m.selectedPeers);
    for (const User& u : chosen) {
        g.members.push_back(u.cid);
        g.names[u.cid] = u.name;
    }
    // Stored first, so the group exists here before others hear of it and before its conversation
    // is opened.
    applyLocalGroup(g);
    sendGroupEvent(g, GroupAction::Create, "", chosen);
    switchConversation(groupConv(g.gid));
    showToast("群聊「" + g.name + "」已建立，群ID " + g.groupId);
    return {true, g.gid};
}

DialogOutcome addPeople(GroupDialogModel& m) {
    const std::vector<User> chosen = pick(m.invitePeers, m.selectedPeers);
    if (chosen.empty()) {
        showToast("先选择要拉入的人");
        return {};
    }
    std::vector<User> added;
    if (!change(m, [&](Group& g) {
            // Starts afresh on each run of the function, so the list matches the group it last
            // changed.
            added.clear();
            for (const User& u : chosen) {
                // The stored group may have gained this person since the list was built; without
                // the test the cid would be in it twice.
                if (groupHasMember(g, u.cid)) continue;
                g.members.push_back(u.cid);
                g.names[u.cid] = u.name;
                added.push_back(u);
            }
            return true;
        }))
        return {true, {}};
    std::vector<std::string> addedCids;
    for (const User& u : added) addedCids.push_back(u.cid);
    // New members get the Invite and the other online members the Update; leaving out addedCids
    // keeps a person from getting both.
    sendGroupEvent(m.group, GroupAction::Invite, "", added);
    sendGroupEvent(m.group, GroupAction::Update, "", otherMembersOnline(m.group, addedCids));
    rebuildManageLists(m);
    showToast("已拉入 " + std::to_string(added.size()) + " 人");
    return {};
}

DialogOutcome saveGroupSettings(GroupDialogModel& m) {
    const std::string name = trimW(m.name);
    if (name.empty()) {
        g_ui.showInfo("群聊名称不能为空");
        return {};
    }
    if (!change(m, [&](Group& g) {
            g.name = utf16Prefix(name, kGroupNameLimit);
            g.allow = m.allow;
            g.isPublic = m.isPublic;
            // An existing number is kept, since people can search for the group by it.
            if (g.groupId.empty()) g.groupId = newGroupNumber();
            return true;
        }))
        return {true, {}};
    sendGroupEvent(m.group, GroupAction::Update, "", otherMembersOnline(m.group));
    g_ui.repaintMain();
    showToast("群聊设置已保存");
    return {};
}

DialogOutcome publish(GroupDialogModel& m) {
    // Trimmed before the cut, so blanks in front use up none of the limit. An empty text is
    // accepted and clears the announcement.
    const std::string text = utf16Prefix(trimW(m.announce), kAnnounceLimit);
    if (!change(m, [&](Group& g) {
            g.announce = text;
            return true;
        }))
        return {true, {}};
    sendGroupEvent(m.group, GroupAction::Announce, "", otherMembersOnline(m.group));
    g_ui.layoutMain();
    g_ui.repaintMain();
    showToast(text.empty() ? "群公告已清空" : "群公告已发布");
    return {};
}

DialogOutcome transfer(GroupDialogModel& m) {
    const std::string cid = selectedMember(m);
    if (cid.empty()) {
        showToast("先在群成员里选择新群主");
        return {};
    }
    if (cid == g_myCid) {
        showToast("你已经是群主了");
        return {};
    }
    std::string name = nameOf(m.group, cid);
    if (name.empty()) name = cid;
    if (!g_ui.askQuestion("确定把群主转让给「" + name + "」吗？转让后你将成为普通成员。"))
        return {};
    // Tells a refusal from a missing group. If the member has left while the question was open, it
    // turns false and so does the outcome; if the function never runs, it stays true and the
    // outcome says the group is gone.
    bool stillMember = true;
    if (!change(m, [&](Group& g) {
            // Handing a group to someone who has left would leave it without an owner.
            stillMember = groupHasMember(g, cid);
            if (stillMember) g.owner = cid;
            return stillMember;
        }))
        return {stillMember, {}};
    // Sent after the change, so the group in the event already names the new owner, who is also
    // among the receivers when online.
    sendGroupEvent(m.group, GroupAction::Transfer, cid, otherMembersOnline(m.group));
    g_ui.repaintMain();
    showToast("群主已转让给「" + name + "」");
    return {true, {}};
}

DialogOutcome kick(GroupDialogModel& m) {
    const std::string cid = selectedMember(m);
    if (cid.empty()) {
        showToast("先在群成员里选择要踢出的人");
        return {};
    }
    // Only the owner gets this far, so removing the own cid would leave the group with an owner
    // who is no member.
    if (cid == g_myCid) {
        showToast("不能踢出自己");
        return {};
    }
    if (!change(m, [&](Group& g) {
            std::erase(g.members, cid);
            return true;
        }))
        return {true, {}};
    // The kicked person is no longer in m.group.members, so the Update below would miss them; they
    // are addressed by cid instead.
    sendGroupEvent(m.group, GroupAction::Kick, cid, onlineByCids({cid}));
    sendGroupEvent(m.group, GroupAction::Update, "", otherMembersOnline(m.group));
    rebuildManageLists(m);
    showToast("已踢出该成员");
    return {};
}

DialogOutcome leaveOrDissolve(GroupDialogModel& m) {
    // Read once, so the question, the event and the closing toast all speak of the same action.
    const bool owner = dialogIsOwner(m);
    const bool yes = owner ? g_ui.askYesNo("确定解散这个群聊吗？所有成员都会被移出。")
                           : g_ui.askQuestion("确定退出这个群聊吗？");
    if (!yes) return {};
    // Fetched again because the group can change or vanish while the question is open.
    std::optional<Group> fresh = localGroup(m.group.gid);
    if (!fresh) return {true, {}};
    if (owner) {
        sendGroupEvent(*fresh, GroupAction::Dissolve, "", otherMembersOnline(*fresh));
    } else {
        // The others learn of the departure from a member list without the own cid. With that cid
        // gone, the list can also serve directly as the receivers.
        Group without = *fresh;
        std::erase(without.members, g_myCid);
        sendGroupEvent(without, GroupAction::Update, "", onlineByCids(without.members));
    }
    removeLocalGroup(fresh->gid);
    switchConversation(kPublicConv);
    showToast(owner ? "群聊已解散" : "你已退出群聊");
    return {true, {}};
}

}  // namespace

std::string peerText(const User& u) {
    return u.name + "（" + u.ip + "）";
}

// Takes the group's recorded name, else the name in the users panel, else the first 8 units of the
// cid. The two marks add up, so the owner's own row carries both. Reading g_usersUi ties it to the
// window thread.
std::string memberText(const Group& g, const std::string& cid) {
    std::string text = nameOf(g, cid);
    if (text.empty())
        for (const User& u : g_usersUi)
            if (u.cid == cid) text = u.name;
    if (text.empty()) text = utf16Prefix(cid, 8);
    if (cid == g.owner) text += "（群主）";
    if (cid == g_myCid) text += "（我）";
    return text;
}

GroupDialogModel createDialogModel() {
    GroupDialogModel m;
    m.peers = currentPeers();
    return m;
}

bool manageDialogModel(const std::string& conv, GroupDialogModel& m) {
    if (!isGroupConv(conv)) return false;
    std::optional<Group> g = localGroup(groupIdOfConv(conv));
    if (!g) return false;
    // Reset only after both checks have passed, so a false result leaves the caller's model as it
    // was, and no selection from an earlier group remains.
    m = GroupDialogModel{};
    m.manage = true;
    m.group = std::move(*g);
    m.name = m.group.name;
    m.allow = m.group.allow;
    m.isPublic = m.group.isPublic;
    m.announce = m.group.announce;
    rebuildManageLists(m);
    return true;
}

// Each text list runs parallel to its list of cids or users, so they must be filled together: a
// row number picks the same person in both.
void rebuildManageLists(GroupDialogModel& m) {
    m.memberCids = m.group.members;
    m.memberTexts.clear();
    for (const std::string& cid : m.memberCids) m.memberTexts.push_back(memberText(m.group, cid));
    m.invitePeers.clear();
    m.inviteTexts.clear();
    for (const User& u : currentPeers()) {
        if (groupHasMember(m.group, u.cid)) continue;
        m.invitePeers.push_back(u);
        m.inviteTexts.push_back(peerText(u));
    }
    // Row numbers from the old lists could now mean other people.
    m.selectedMember = -1;
    m.selectedPeers.clear();
}

bool dialogIsOwner(const GroupDialogModel& m) {
    return m.group.owner == g_myCid;
}

// While creating, every control works. While managing, the listed ones need the owner, adding also
// works for members when the group's allow is set, and the rest, such as leaving, is open to
// everyone.
bool dialogControlEnabled(const GroupDialogModel& m, int id) {
    if (!m.manage) return true;
    switch (id) {
        case kDlgName:
        case kDlgAllow:
        case kDlgPublic:
        case kDlgAnnounce:
        case kDlgPublish:
        case kDlgKick:
        case kDlgOk:
        case kDlgTransfer:
            return dialogIsOwner(m);
        case kDlgAdd:
            return dialogIsOwner(m) || m.group.allow;
        default:
            return true;
    }
}

std::string publicBoxText(const GroupDialogModel& m) {
    if (!m.manage) return "公开群（可被搜索到群ID/群名并加入）";
    return "公开群（可被搜索并加入）· 群ID " +
           (m.group.groupId.empty() ? std::string("保存后生成") : m.group.groupId);
}

std::string leaveButtonText(const GroupDialogModel& m) {
    return dialogIsOwner(m) ? "解散群聊" : "退出群聊";
}

DialogOutcome runDialogAction(GroupDialogModel& m, int id) {
    // While creating there is no stored group to look up, so this comes before the check below,
    // which would end the dialog.
    if (!m.manage) return id == kDlgOk ? create(m) : DialogOutcome{};
    // A copy taken when the dialog opened must not bring back a removed group.
    std::optional<Group> fresh = localGroup(m.group.gid);
    if (!fresh) return {true, {}};
    // Has to come before the permission test, as the owner or allow may have changed since the
    // dialog opened. Only the group is replaced; the name, options and announcement entered in the
    // model stay.
    m.group = std::move(*fresh);
    if (!dialogControlEnabled(m, id)) return {};
    switch (id) {
        case kDlgOk:
            return saveGroupSettings(m);
        case kDlgAdd:
            return addPeople(m);
        case kDlgKick:
            return kick(m);
        case kDlgLeave:
            return leaveOrDissolve(m);
        case kDlgTransfer:
            return transfer(m);
        case kDlgPublish:
            return publish(m);
        default:
            return {};
    }
}

void closeGroupDialogIfGone() {
    GroupDialogModel* m = g_groupDlg.model;
    // A dialog that is creating a group has no stored one to lose, so it stays open.
    if (!m || !m->manage || localGroup(m->group.gid)) return;
    if (g_groupDlg.close) g_groupDlg.close();
}
