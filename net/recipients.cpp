/*
 * Picks the online users a conversation reaches by filtering a snapshot of g_users, so callers
 * work on copies without holding a lock.
 */
#include "net/recipients.h"

#include <algorithm>
#include <mutex>

#include "core/clock.h"
#include "core/registries.h"

std::vector<User> currentPeers() {
    const int64_t now = monoSeconds();
    std::vector<User> out;
    std::lock_guard lock(g_usersMu);
    for (const auto& [cid, user] : g_users)
        if (isOnline(user, now)) out.push_back(user);
    return out;
}

namespace {

// Keeps the order of `peers`; cids that are repeated or not online add nothing.
std::vector<User> keepCids(std::vector<User> peers, const std::vector<std::string>& cids) {
    std::erase_if(peers, [&](const User& u) {
        return std::find(cids.begin(), cids.end(), u.cid) == cids.end();
    });
    return peers;
}

}  // namespace

// One's own conversation and an unknown group reach nobody. Any other conv that is neither public
// nor a group is itself the peer's cid. g_usersMu is released before g_groupsMu is taken.
std::vector<User> peersForConv(const std::string& conv) {
    if (conv == g_myCid) return {};
    std::vector<User> online = currentPeers();
    if (conv == kPublicConv) return online;
    if (!isGroupConv(conv)) return keepCids(std::move(online), {conv});
    std::vector<std::string> members;
    {
        std::lock_guard lock(g_groupsMu);
        auto it = g_groups.find(groupIdOfConv(conv));
        if (it == g_groups.end()) return {};
        members = it->second.members;
    }
    return keepCids(std::move(online), members);
}

std::vector<User> peersForCurrent() {
    return peersForConv(g_currentConv);
}

std::vector<User> onlineByCids(const std::vector<std::string>& cids) {
    return keepCids(currentPeers(), cids);
}
