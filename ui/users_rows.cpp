#include "ui/users_rows.h"

#include "core/registries.h"
#include "core/text.h"
#include "ui/theme.h"

std::string g_searchText;
std::vector<User> g_usersShown;
std::vector<Group> g_groupsShown;
int g_userScroll = 0;

void rebuildShownUsers() {
    const std::string needle = lowerW(g_searchText);
    auto has = [&](const std::string& hay) { return hay.find(needle) != std::string::npos; };
    g_usersShown.clear();
    for (const User& u : g_usersUi)
        if (needle.empty() || has(lowerW(u.name)) || has(u.ip)) g_usersShown.push_back(u);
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
