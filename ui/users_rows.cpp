#include "ui/users_rows.h"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/registries.h"
#include "core/text.h"
#include "ui/theme.h"

std::string g_searchText;
std::vector<User> g_usersShown;
std::vector<Group> g_groupsShown;
int g_userScroll = 0;

std::vector<User> g_offlineShown;

namespace {

const std::string kNoId;

struct PrivateConv {
    std::string conv;
    std::string peerName;  // the name on the peer's latest message there
};

// The private conversations in the store, most recent first. The store only
// grows at its end or shrinks, so its size and ends tell when the last walk
// is still good (the timer asks every second).
const std::vector<PrivateConv>& privateConversations() {
    static std::vector<PrivateConv> convs;
    static size_t size = SIZE_MAX;
    static std::string first, last;  // ids, which no two messages share
    const std::string& f = g_msgs.empty() ? kNoId : g_msgs.front()->mid;
    const std::string& l = g_msgs.empty() ? kNoId : g_msgs.back()->mid;
    if (size == g_msgs.size() && first == f && last == l) return convs;
    size = g_msgs.size();
    first = f;
    last = l;
    convs.clear();
    std::unordered_map<std::string_view, size_t> index;
    for (auto it = g_msgs.rbegin(); it != g_msgs.rend(); ++it) {
        const Msg& m = **it;
        if (!isPrivateConv(m.conv) || m.conv == g_myCid) continue;
        auto [at, added] = index.try_emplace(m.conv, convs.size());
        if (added) convs.push_back({m.conv, {}});
        PrivateConv& pc = convs[at->second];
        if (pc.peerName.empty() && m.cid == m.conv) pc.peerName = m.name;
    }
    return convs;
}

std::string nameOf(const PrivateConv& pc) {
    if (auto it = g_convNames.find(pc.conv); it != g_convNames.end() && !it->second.empty())
        return it->second;
    return pc.peerName.empty() ? std::string("对方") : pc.peerName;
}

void rebuildOffline(const std::function<bool(const User&)>& shown) {
    g_offlineShown.clear();
    std::unordered_set<std::string_view> online;
    for (const User& u : g_usersUi) online.insert(u.cid);
    for (const PrivateConv& pc : privateConversations()) {
        if (online.count(pc.conv)) continue;
        User u;
        u.cid = pc.conv;
        u.name = nameOf(pc);
        if (shown(u)) g_offlineShown.push_back(std::move(u));
    }
}

}  // namespace

void rebuildShownUsers() {
    const std::string needle = lowerW(g_searchText);
    auto has = [&](const std::string& hay) { return hay.find(needle) != std::string::npos; };
    auto shown = [&](const User& u) { return needle.empty() || has(lowerW(u.name)) || has(u.ip); };
    g_usersShown.clear();
    for (const User& u : g_usersUi)
        if (shown(u)) g_usersShown.push_back(u);
    rebuildOffline(shown);
    g_groupsShown.clear();
    for (const Group& g : g_groupsUi)
        if (needle.empty() || has(lowerW(g.name)) || has(g.groupId)) g_groupsShown.push_back(g);
}

UsersRows::UsersRows() {
    if (!g_searchText.empty()) found_ = g_foundGroups.get();
}

UsersRow UsersRows::at(int index) const {
    UsersRow row;
    if (index < 0) return row;
    if (index == 0) {
        row.kind = RowKind::Public;
        return row;
    }
    size_t i = size_t(index - 1);
    if (i < g_groupsShown.size()) {
        row.kind = RowKind::Group;
        row.group = &g_groupsShown[i];
        return row;
    }
    i -= g_groupsShown.size();
    if (i < found_.size()) {
        row.kind = RowKind::FoundGroup;
        row.found = &found_[i];
        row.group = &found_[i].group;
        return row;
    }
    i -= found_.size();
    if (i < g_usersShown.size()) {
        row.kind = RowKind::User;
        row.user = &g_usersShown[i];
        return row;
    }
    i -= g_usersShown.size();
    if (i < g_offlineShown.size()) {
        row.kind = RowKind::Offline;
        row.user = &g_offlineShown[i];
    }
    return row;
}

std::string badgeText(int count) {
    return count >= 100 ? "99+" : std::to_string(count);
}

int badgeWidth(const std::string& text) {
    return std::max(sc(20), sc(8) * int(utf16Length(text)) + sc(12));
}

int wheelScrollDelta(int angleDelta) {
    return -sc(54) * (angleDelta / 120);
}
