#include "ui/users_rows.h"

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/registries.h"
#include "core/ui_hooks.h"
#include "core/text.h"
#include "ui/theme.h"

UsersPanelState& usersPanelState() {
    static UsersPanelState state;
    return state;
}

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

// A message added at the end: its conversation becomes the most recent.
void noteAdded(std::vector<PrivateConv>& convs, const Msg& m) {
    const size_t i = privateIndex(convs, m.conv);
    if (i == kNotPrivate) return;
    std::rotate(convs.begin(), convs.begin() + static_cast<ptrdiff_t>(i),
                convs.begin() + static_cast<ptrdiff_t>(i) + 1);
    if (m.cid == m.conv) convs.front().peerName = m.name;
}

// A point of the store, known by its size and last message: still valid
// while messages were only added after it (a removal shifts the message off
// its index; ids are never shared).
struct StoreMark {
    size_t size = 0;
    const Msg* last = nullptr;
    std::string lastMid;

    static StoreMark now() {
        StoreMark k{g_msgs.size(), g_msgs.empty() ? nullptr : g_msgs.back(), {}};
        if (k.last) k.lastMid = k.last->mid.str();
        return k;
    }
    bool onlyAddedSince() const {
        return size > 0 && g_msgs.size() >= size && g_msgs[size - 1] == last &&
               last->mid == lastMid;
    }
};

// Every private conversation, most recent first, from a walk of the store
// backwards in slices, so that a million messages never hold the window
// thread long. The store gives equal conversation ids one shared block, so
// each message is looked up by that block's address; equal ids in blocks of
// their own still meet by value.
struct StoreWalk {
    static constexpr size_t kSlice = 65536;  // a few milliseconds
    StoreMark from;  // where the walk started
    size_t left = 0;  // entries before this one are still to walk
    std::vector<PrivateConv> convs;
    std::unordered_map<const char*, size_t> at;

    void start() {
        from = StoreMark::now();
        left = from.size;
        convs.clear();
        at.clear();
    }
    // True once the walk has reached the first message.
    bool step() {
        const size_t stop = left > kSlice ? left - kSlice : 0;
        for (; left > stop; --left) {
            const Msg& m = *g_msgs[left - 1];
            auto [slot, fresh] = at.try_emplace(m.conv.data(), kNotPrivate);
            if (fresh) slot->second = privateIndex(convs, m.conv);
            if (slot->second == kNotPrivate) continue;
            PrivateConv& pc = convs[slot->second];
            if (pc.peerName.empty() && m.cid == m.conv) pc.peerName = m.name;
        }
        return left == 0;
    }
};

// The private conversations in the store, most recent first. The timer asks
// every second and every arrival asks again: messages added at the end only
// move their conversation to the front; any other change walks the store
// again, a slice per call, while the last complete list stays in use. A
// walk not done asks for the users list to be shown again, which goes on.
const std::vector<PrivateConv>& privateConversations() {
    static std::vector<PrivateConv> convs;
    static StoreMark seen;
    static StoreWalk walk;
    static bool walking = false, continueQueued = false;
    if (!walking) {
        if (seen.onlyAddedSince()) {
            for (size_t i = seen.size; i < g_msgs.size(); ++i) noteAdded(convs, *g_msgs[i]);
            seen = StoreMark::now();
            return convs;
        }
        if (seen.size == 0 && g_msgs.empty()) return convs;
        walk.start();
        walking = true;
    } else if (!walk.from.onlyAddedSince()) {
        walk.start();  // a removal since it started
    }
    if (walk.step()) {
        walking = false;
        convs = std::move(walk.convs);
        for (size_t i = walk.from.size; i < g_msgs.size(); ++i) noteAdded(convs, *g_msgs[i]);
        seen = StoreMark::now();
    } else if (!continueQueued) {
        continueQueued = true;
        QTimer::singleShot(0, [] {
            continueQueued = false;
            g_ui.repaintUsers();
        });
    }
    return convs;
}

std::string nameOf(const PrivateConv& pc) {
    if (auto it = g_convNames.find(pc.conv); it != g_convNames.end() && !it->second.empty())
        return it->second;
    return pc.peerName.empty() ? std::string("对方") : pc.peerName;
}

void rebuildOffline(const std::function<bool(const User&)>& shown) {
    usersPanelState().offline.clear();
    std::unordered_set<std::string_view> online;
    for (const User& u : g_usersUi) online.insert(u.cid);
    for (const PrivateConv& pc : privateConversations()) {
        if (online.count(pc.conv)) continue;
        User u;
        u.cid = pc.conv;
        u.name = nameOf(pc);
        if (shown(u)) usersPanelState().offline.push_back(std::move(u));
    }
}

}  // namespace

void rebuildShownUsers() {
    const std::string needle = lowerW(usersPanelState().search);
    auto has = [&](const std::string& hay) { return hay.find(needle) != std::string::npos; };
    auto shown = [&](const User& u) { return needle.empty() || has(lowerW(u.name)) || has(u.ip); };
    usersPanelState().users.clear();
    for (const User& u : g_usersUi)
        if (shown(u)) usersPanelState().users.push_back(u);
    rebuildOffline(shown);
    usersPanelState().groups.clear();
    for (const Group& g : g_groupsUi)
        if (needle.empty() || has(lowerW(g.name)) || has(g.groupId)) usersPanelState().groups.push_back(g);
}

UsersRows::UsersRows() {
    if (!usersPanelState().search.empty()) found_ = g_foundGroups.get();
}

UsersRow UsersRows::at(int index) const {
    UsersRow row;
    if (index < 0) return row;
    if (index == 0) {
        row.kind = RowKind::Public;
        return row;
    }
    size_t i = size_t(index - 1);
    if (i < usersPanelState().groups.size()) {
        row.kind = RowKind::Group;
        row.group = &usersPanelState().groups[i];
        return row;
    }
    i -= usersPanelState().groups.size();
    if (i < found_.size()) {
        row.kind = RowKind::FoundGroup;
        row.found = &found_[i];
        row.group = &found_[i].group;
        return row;
    }
    i -= found_.size();
    if (i < usersPanelState().users.size()) {
        row.kind = RowKind::User;
        row.user = &usersPanelState().users[i];
        return row;
    }
    i -= usersPanelState().users.size();
    if (i < usersPanelState().offline.size()) {
        row.kind = RowKind::Offline;
        row.user = &usersPanelState().offline[i];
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

std::string rowSubtitle(const UsersRow& row) {
    switch (row.kind) {
        case RowKind::Public:
            return "所有人可见";
        case RowKind::Group: {
            const Group& g = *row.group;
            const std::string facts = std::to_string(g.members.size()) + " 人 · 群ID " + g.groupId;
            return g.owner == g_myCid ? "你是群主 · " + facts : facts;
        }
        case RowKind::FoundGroup: {
            const Group& g = *row.group;
            return "点击加入 · 公开群 · 群ID " + g.groupId + " · " +
                   std::to_string(g.members.size()) + " 人";
        }
        case RowKind::User:
            return row.user->ip;
        case RowKind::Offline:
            return "离线";
        case RowKind::None:
            break;
    }
    return {};
}
