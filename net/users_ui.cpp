// refreshUsersUi: the window thread's periodic pass over peers and groups.
#include <algorithm>
#include <mutex>
#include <set>

#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "net/network.h"
#include "net/peer_table.h"

namespace {

// Outlives the single pass, so the set handed to conflictWarnings is the same one each time.
std::set<std::string>& warnedIps() {
    static std::set<std::string> warned;  // lives for the whole run, never cleared
    return warned;
}

// Empty until setPeerRefreshHook fills it, which is why refreshUsersUi tests it before its loop.
std::function<void(const User&)>& peerRefreshHook() {
    static std::function<void(const User&)> hook;
    return hook;
}

User ownEntry() {
    User me;
    me.cid = g_myCid;
    me.name = g_myName.get();
    me.ip = g_myIp.get();
    me.port = g_tcpPort;
    me.av = g_hasAvatar ? g_myAvVer.load() : 0;
    return me;
}

}  // namespace

void setPeerRefreshHook(std::function<void(const User&)> fn) { peerRefreshHook() = std::move(fn); }

void refreshUsersUi() {
    std::vector<User> peers;
    {
        std::lock_guard lock(g_usersMu);
        // Everything after this block works on the local `peers`, so the hook, the warnings and
        // the repaints run without g_usersMu held.
        peers = expirePeers(g_users, monoSeconds());
    }
    sortPeersByName(peers);
    if (peerRefreshHook())
        for (const User& peer : peers) peerRefreshHook()(peer);
    {
        std::lock_guard lock(g_groupsMu);
        g_groupsUi.clear();
        for (const auto& [gid, g] : g_groups) g_groupsUi.push_back(g);
    }
    // Stable, so groups whose names compare equal keep the order in which g_groups yields them.
    std::stable_sort(g_groupsUi.begin(), g_groupsUi.end(),
                     [](const Group& a, const Group& b) { return utf16Less(a.name, b.name); });
    for (const std::string& text : conflictWarnings(peers, warnedIps())) postToast(text);
    g_usersUi.clear();
    // The own entry goes in ahead of the sorted peers, so it stays at index 0 whatever their names
    // are.
    g_usersUi.push_back(ownEntry());
    g_usersUi.insert(g_usersUi.end(), peers.begin(), peers.end());
    g_ui.repaintUsers();
    g_ui.repaintMain();
}
