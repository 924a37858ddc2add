// The users panel's rows: the public square, the groups, the found groups
// (only while searching) and the people, filtered by the search text.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

// Window thread only.
struct UsersPanelState {
    std::string search;  // the search box's text
    std::vector<User> users;
    std::vector<Group> groups;
    // Private conversations with stored messages whose peer is not online,
    // most recent first (cid and the name last seen; no address), filtered
    // like the users.
    std::vector<User> offline;
    int scroll = 0;
    void reset() { *this = {}; }  // tests start from this
};
UsersPanelState& usersPanelState();

// Recomputes the shown lists from g_usersUi, g_groupsUi, the stored
// messages and the search text.
void rebuildShownUsers();

enum class RowKind { Public, Group, FoundGroup, User, Offline, None };
struct UsersRow {
    RowKind kind = RowKind::None;
    const Group* group = nullptr;  // Group and FoundGroup rows
    const FoundGroup* found = nullptr;
    const User* user = nullptr;  // User and Offline rows
};
// The row's second line. What the user acts on comes first, so that a line
// too long for the row, cut with "…", keeps it: "点击加入" on a found group,
// "你是群主" on an own group.
std::string rowSubtitle(const UsersRow& row);
// The rows in order; found groups are a snapshot the caller keeps alive.
class UsersRows {
  public:
    UsersRows();
    int count() const {
        const UsersPanelState& shown = usersPanelState();
        return 1 + int(shown.groups.size() + found_.size() + shown.users.size() +
                       shown.offline.size());
    }
    UsersRow at(int index) const;

  private:
    std::vector<FoundGroup> found_;
};

// The unread badge's text ("99+" from 100) and its width in screen pixels.
std::string badgeText(int count);
int badgeWidth(const std::string& text);
// The scroll change of one wheel event: whole notches only, 54 pixels each (scaled), up is
// negative.
int wheelScrollDelta(int angleDelta);
