#include "groups/events/group_joins.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/registries.h"
#include "groups/events/group_events.h"
#include "groups/events/local_groups.h"
#include "groups/group_bounds.h"
#include "groups/group_record.h"
#include "net/recipients.h"
#include "net/sender_check.h"
#include "net/text_budget.h"

namespace {

bool onlineAt(const std::vector<User>& online, const std::string& cid, const std::string& src) {
    return std::any_of(online.begin(), online.end(),
                       [&](const User& u) { return u.cid == cid && u.ip == src; });
}

std::mutex g_waitingMu;
std::set<std::string> g_waiting;  // gids whose update is about to be sent, under g_waitingMu

}  // namespace

JoinOutcome acceptJoin(const std::string& gid, const std::string& joiner,
                       const std::string& joinerName, const std::string& src,
                       const std::vector<User>& online) {
    JoinOutcome r;
    if (!isClientId(joiner) || !onlineAt(online, joiner, src) || !senderMayClaim(joiner, src))
        return r;
    std::lock_guard lock(g_groupsMu);
    auto it = g_groups.find(gid);
    if (it == g_groups.end()) return r;
    if (!it->second.isPublic || groupHasMember(it->second, joiner)) return r;
    Group g = it->second;
    g.members.push_back(joiner);
    g.names[joiner] = joinerName;
    r.dropped = groupStoreRefusal(g_groups, g);
    if (!r.dropped.empty()) return r;
    it->second = g;
    r.accepted = true;
    r.group = std::move(g);
    r.joinerName = joinerName;
    return r;
}

bool admitJoinRequest(const std::string& src) {
    static std::mutex mu;
    static TextBudget budget(kJoinRequestsPerMinute, 60000);
    {
        std::lock_guard lock(mu);
        if (budget.take(src, 1, tickMs())) return true;
    }
    std::fprintf(stderr, "parlora: refused a join request from %s: over %lld a minute\n",
                 src.c_str(), static_cast<long long>(kJoinRequestsPerMinute));
    return false;
}

void announceJoins(const std::string& gid) {
    {
        std::lock_guard lock(g_waitingMu);
        if (!g_waiting.insert(gid).second) return;  // the waiting update carries this join
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kJoinUpdateDelayMs));
    {
        // Out of the set before the group is read: a join accepted from now on
        // sends an update of its own after this one.
        std::lock_guard lock(g_waitingMu);
        g_waiting.erase(gid);
    }
    // Updates are queued in turn, each with the group as it stands then, so a
    // later one never holds fewer members than an earlier one.
    static std::mutex queueing;
    std::lock_guard inTurn(queueing);
    if (const auto now = localGroup(gid))
        sendGroupEvent(*now, GroupAction::Update, "", onlineByCids(now->members));
}
