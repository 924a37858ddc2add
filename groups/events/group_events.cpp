/*
 * Sends group events to members and applies the ones that arrive. handleGroupEvent limits join
 * requests, then passes the header and the current peers to applyGroupEvent, which changes
 * g_groups under the lock and reports what happened; the handler then saves, posts and announces.
 * An accepted join fills joined and every other change fills notice, so one event never sets both.
 * A sender counts only when a cid and the connection's address match one online peer, so an event
 * from an address outside that list changes nothing.
 */
#include "groups/events/group_events.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "groups/events/found_groups.h"
#include "groups/events/group_joins.h"
#include "groups/events/local_groups.h"
#include "groups/group_bounds.h"
#include "groups/group_record.h"
#include "net/delivery.h"
#include "net/recipients.h"

namespace {

bool atSrc(const std::vector<User>& online, const std::string& cid, const std::string& src) {
    return std::any_of(online.begin(), online.end(),
                       [&](const User& u) { return u.cid == cid && u.ip == src; });
}

bool anyMemberAtSrc(const std::vector<User>& online, const Group& g, const std::string& src) {
    return std::any_of(g.members.begin(), g.members.end(),
                       [&](const std::string& cid) { return atSrc(online, cid, src); });
}

// An empty text is a valid result: an ordinary update of a known group is still saved and posted,
// but shows no toast.
std::string changeNotice(GroupAction action, const Group& g, const std::string& target, bool known,
                         bool joinAsked) {
    const std::string quoted = "群聊「" + g.name + "」";
    if (action == GroupAction::Announce)
        return g.announce.empty() ? quoted + "公告已清空"
                                  : quoted + "新公告：" + utf16Prefix(g.announce, 60);
    if (action == GroupAction::Transfer)
        return target == g_myCid ? "你已成为" + quoted + "的群主" : quoted + "的群主已转让";
    if (known) return {};
    return joinAsked ? "已加入" + quoted : "你被拉入" + quoted;
}

// What a member other than the owner may change in the stored group: it adds
// members with their names, and takes itself out when it leaves. Name,
// announcement, flags and every other removal are the owner's alone. False
// when nothing changes.
bool mergeMemberChange(Group& stored, const Group& sent, const std::vector<User>& online,
                       const std::string& src) {
    const std::unordered_set<std::string> listed(sent.members.begin(), sent.members.end());
    const size_t before = stored.members.size();
    // Only an unlisted member online at the sender's address goes. With A, B and C stored, B at
    // src sending A and D gives A, C and D: C stays although the sent list omits it.
    const size_t left = std::erase_if(stored.members, [&](const std::string& cid) {
        return !listed.count(cid) && atSrc(online, cid, src);
    });
    std::unordered_set<std::string> have(stored.members.begin(), stored.members.end());
    for (const std::string& cid : sent.members) {
        // The insert also catches a cid listed twice in the sent record, and a member already
        // stored keeps the stored name.
        if (!have.insert(cid).second) continue;
        stored.members.push_back(cid);
        if (auto name = sent.names.find(cid); name != sent.names.end())
            stored.names[cid] = name->second;
    }
    // The size alone is not enough: one member out and one in leaves it equal to before.
    return left > 0 || stored.members.size() != before;
}

}  // namespace

void sendGroupEvent(const Group& g, GroupAction action, const std::string& target,
                    const std::vector<User>& recipients) {
    if (recipients.empty()) return;
    // Members are served at once, each in the order of its own events, so a
    // dead member never holds up the live ones.
    deliverBytes(recipients, groupToJson(g, action, target) + "\n");
}

GroupEventResult applyGroupEvent(const JsonMap& h, const std::string& src,
                                 const std::vector<User>& online) {
    GroupEventResult r;
    Group g = groupFromJson(h);
    // An empty gid is no group: storing it would make a group every rule ignores.
    if (g.gid.empty()) return r;
    const GroupAction action = groupActionFromWire(h.view("action"));
    const std::string target = toWide(h.view("target"));
    if (action == GroupAction::JoinRequest) {
        JoinOutcome join =
            acceptJoin(g.gid, target, oneLineName(toWide(h.view("joinerName"))), src, online);
        // Taken over before the accepted check, so a join refused by the bounds still reports its
        // reason.
        r.dropped = std::move(join.dropped);
        if (join.accepted) r.joined = std::move(join.group);
        r.joinerName = std::move(join.joinerName);
        return r;
    }
    if (!ownerOnlyAction(action) && !memberAction(action)) return r;

    const bool member = groupHasMember(g, g_myCid);
    const bool joinAsked = member && joinRequested(g.gid);
    std::lock_guard lock(g_groupsMu);
    auto it = g_groups.find(g.gid);
    // For a known group the stored record names the owner and members to check against, not the
    // one just received. The reference may point into the registry, so it must not be used after
    // the erase below.
    const Group& governing = it != g_groups.end() ? it->second : g;
    if (ownerOnlyAction(action) ? !atSrc(online, governing.owner, src)
                                : !anyMemberAtSrc(online, governing, src))
        return r;

    // Handled before the membership check, since the record of a kick may no longer list this user
    // and would be ignored there. The notice is made even when the group is not stored here.
    if (action == GroupAction::Dissolve || (action == GroupAction::Kick && target == g_myCid)) {
        if (it != g_groups.end()) g_groups.erase(it);
        r.notice =
            GroupNotice{g.gid,
                        action == GroupAction::Dissolve ? "群聊「" + g.name + "」已被群主解散"
                                                        : "你已被移出群聊「" + g.name + "」",
                        true};
        return r;
    }
    if (!member) return r;
    const bool known = it != g_groups.end();
    Group stored = g;
    // The owner's record replaces the stored one whole, which is how a transfer installs the new
    // owner for later checks. A member's record is merged into a copy, so a refusal further down
    // leaves the registry as it was.
    if (known && !atSrc(online, it->second.owner, src)) {
        stored = it->second;
        if (!mergeMemberChange(stored, g, online, src)) return r;
    }
    r.dropped = groupStoreRefusal(g_groups, stored);
    if (!r.dropped.empty()) return r;
    // Built before stored is moved into the registry, because the text reads from it.
    r.notice = GroupNotice{g.gid, changeNotice(action, stored, target, known, joinAsked), false};
    g_groups[g.gid] = std::move(stored);
    return r;
}

void handleGroupEvent(const JsonMap& h, const std::string& src) {
    // Only join requests reach the budget, and one over it is dropped before its record is parsed.
    if (groupActionFromWire(h.view("action")) == GroupAction::JoinRequest && !admitJoinRequest(src))
        return;
    GroupEventResult r = applyGroupEvent(h, src, currentPeers());
    if (!r.dropped.empty()) logGroupDropped(toWide(h.view("gid")), src, r.dropped);
    if (r.notice) {
        saveGroups();
        // Must come before the next line, which moves the notice and its gid into the event.
        if (!r.notice->removed) foundGroupJoined(r.notice->gid);
        postEvent({EventKind::GroupsChanged, std::make_unique<GroupNotice>(std::move(*r.notice))});
    }
    if (r.joined) {
        saveGroups();
        postEvent({EventKind::UsersChanged, {}});
        // Can block this thread for kJoinUpdateDelayMs, so the save and the event go first.
        announceJoins(r.joined->gid);
        postToast("「" + r.joinerName + "」通过搜索加入了群聊「" + r.joined->name + "」");
    }
}
