#include "groups/events/group_events.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "groups/events/local_groups.h"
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

bool ownerOnly(const std::string& action) {
    return action == "announce" || action == "transfer" || action == "kick" ||
           action == "dissolve";
}

bool memberAction(const std::string& action) {
    return action == "create" || action == "invite" || action == "update";
}

std::string changeNotice(const std::string& action, const Group& g, const std::string& target,
                         bool known) {
    const std::string quoted = "群聊「" + g.name + "」";
    if (action == "announce")
        return g.announce.empty() ? quoted + "公告已清空"
                                  : quoted + "新公告：" + utf16Prefix(g.announce, 60);
    if (action == "transfer")
        return target == g_myCid ? "你已成为" + quoted + "的群主" : quoted + "的群主已转让";
    return known ? std::string() : "你被拉入" + quoted;
}

// A join request: accepted by any member while the group is public.
GroupEventResult acceptJoin(const Group& asked, const std::string& target,
                            const std::string& joinerName) {
    GroupEventResult r;
    if (!isClientId(target)) return r;
    std::lock_guard lock(g_groupsMu);
    auto it = g_groups.find(asked.gid);
    if (it == g_groups.end()) return r;
    Group& g = it->second;
    if (!g.isPublic || groupHasMember(g, target)) return r;
    g.members.push_back(target);
    g.names[target] = joinerName;
    r.joined = g;
    r.joinerName = joinerName;
    return r;
}

}  // namespace

void sendGroupEvent(const Group& g, const std::string& action, const std::string& target,
                    const std::vector<User>& recipients) {
    if (recipients.empty()) return;
    // Members are served at once, each in the order of its own events, so a
    // dead member never holds up the live ones.
    deliverBytes(recipients, groupToJson(g, "group", action, target) + "\n");
}

GroupEventResult applyGroupEvent(const JsonMap& h, const std::string& src,
                                 const std::vector<User>& online) {
    GroupEventResult r;
    Group g = groupFromJson(h);
    // An empty gid is no group: storing it would make a group every rule ignores.
    if (g.gid.empty()) return r;
    const std::string action = h.get("action");
    const std::string target = toWide(h.view("target"));
    if (action == "join_req") return acceptJoin(g, target, oneLineName(toWide(h.view("joinerName"))));
    if (!ownerOnly(action) && !memberAction(action)) return r;

    const bool member = groupHasMember(g, g_myCid);
    std::lock_guard lock(g_groupsMu);
    auto it = g_groups.find(g.gid);
    const Group& governing = it != g_groups.end() ? it->second : g;
    if (ownerOnly(action) ? !atSrc(online, governing.owner, src)
                          : !anyMemberAtSrc(online, governing, src))
        return r;

    if (action == "dissolve" || (action == "kick" && target == g_myCid)) {
        if (it != g_groups.end()) g_groups.erase(it);
        r.notice = GroupNotice{g.gid,
                               action == "dissolve" ? "群聊「" + g.name + "」已被群主解散"
                                                    : "你已被移出群聊「" + g.name + "」",
                               true};
        return r;
    }
    if (!member) return r;
    const bool known = it != g_groups.end();
    // Only the owner hands the group over; a member's update keeps the owner.
    if (known && !atSrc(online, it->second.owner, src)) g.owner = it->second.owner;
    r.notice = GroupNotice{g.gid, changeNotice(action, g, target, known), false};
    g_groups[g.gid] = std::move(g);
    return r;
}

namespace {

// Joins are accepted on connection threads of their own. Each sends the group
// as it stands when its update is queued, and queues in turn, so the last
// update every member gets holds every join (a snapshot taken at acceptance
// could be queued after a later, larger one and take a member away again).
void sendGroupAsItStands(const std::string& gid) {
    static std::mutex queueing;
    std::lock_guard inTurn(queueing);
    if (const auto now = localGroup(gid)) sendGroupEvent(*now, "update", "", onlineByCids(now->members));
}

}  // namespace

void handleGroupEvent(const JsonMap& h, const std::string& src) {
    GroupEventResult r = applyGroupEvent(h, src, currentPeers());
    if (r.notice) {
        saveGroups();
        postEvent({EventKind::GroupsChanged, std::make_unique<GroupNotice>(std::move(*r.notice))});
    }
    if (r.joined) {
        saveGroups();
        postEvent({EventKind::UsersChanged, {}});
        sendGroupAsItStands(r.joined->gid);
        postToast("「" + r.joinerName + "」通过搜索加入了群聊「" + r.joined->name + "」");
    }
}
