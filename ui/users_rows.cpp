#include "ui/users_rows.h"

#include <algorithm>
#include <cstdint>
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

struct PrivateConv {
    std::string conv;
    std::string peerName;  // the name on the peer's latest message there
};

constexpr size_t kNotPrivate = SIZE_MAX;

// The index in `convs` of a conversation, added at the end when new; kNotPrivate for
// the square, groups and the chat with oneself.
size_t privateIndex(std::vector<PrivateConv>& convs, const std::string& conv) {
    if (!isPrivateConv(conv) || conv == g_myCid) return kNotPrivate;
    for (size_t i = 0; i < convs.size(); ++i)
        if (convs[i].conv == conv) return i;
    convs.push_back({conv, {}});
    return convs.size() - 1;
}

// Every private conversation, most recent first, from one walk of the store
// backwards. The store gives equal conversation ids one shared block, so the
// walk looks each message's up by that block's address; equal ids in blocks
// of their own still meet by value.
void walkStore(std::vector<PrivateConv>& convs) {
    convs.clear();
    std::unordered_map<const char*, size_t> at;
    for (auto it = g_msgs.rbegin(); it != g_msgs.rend(); ++it) {
        const Msg& m = **it;
        auto [slot, fresh] = at.try_emplace(m.conv.data(), kNotPrivate);
        if (fresh) slot->second = privateIndex(convs, m.conv);
        if (slot->second == kNotPrivate) continue;
        PrivateConv& pc = convs[slot->second];
        if (pc.peerName.empty() && m.cid == m.conv) pc.peerName = m.name;
    }
}

// A message added at the end: its conversation becomes the most recent.
void noteAdded(std::vector<PrivateConv>& convs, const Msg& m) {
    const size_t i = privateIndex(convs, m.conv);
    if (i == kNotPrivate) return;
    std::rotate(convs.begin(), convs.begin() + static_cast<ptrdiff_t>(i),
                convs.begin() + static_cast<ptrdiff_t>(i) + 1);
    if (m.cid == m.conv) convs.front().peerName = m.name;
}

// The private conversations in the store, most recent first. The timer asks
// every second and every arrival asks again: messages added at the end only
// move their conversation to the front; any other change (a removal shifts
// the last message seen off its index) walks the store again.
const std::vector<PrivateConv>& privateConversations() {
    static std::vector<PrivateConv> convs;
    static size_t seen = 0;
    static const Msg* last = nullptr;
    static std::string lastMid;  // ids, which no two messages share
    const bool onlyAdded = seen > 0 && g_msgs.size() >= seen && g_msgs[seen - 1] == last &&
                           last->mid == lastMid;
    if (onlyAdded) {
        for (size_t i = seen; i < g_msgs.size(); ++i) noteAdded(convs, *g_msgs[i]);
    } else if (seen > 0 || !g_msgs.empty()) {
        walkStore(convs);
    }
    seen = g_msgs.size();
    last = g_msgs.empty() ? nullptr : g_msgs.back();
    lastMid = last ? last->mid.str() : std::string();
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
