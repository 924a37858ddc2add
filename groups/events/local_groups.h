// The local copy of the groups: every change is one hold of the groups lock,
// then the groups file is saved and the users panel refreshed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/entities.h"

// Window thread: stores the group whole under its gid.
void applyLocalGroup(const Group& g);
// Window thread: erases the group.
void removeLocalGroup(const std::string& gid);
// A copy of the stored group, if there is one.
std::optional<Group> localGroup(const std::string& gid);
// Runs `change` on the stored group inside one hold of the lock, so a change
// made meanwhile by another thread is never overwritten with an older copy;
// `change` returns false to leave the group as it was. The stored result, or
// nothing when the group is gone or unchanged. Saves the file; the caller
// refreshes the users panel (refreshUsersUi on the window thread, a posted
// users-changed event elsewhere).
std::optional<Group> updateLocalGroup(const std::string& gid,
                                      const std::function<bool(Group&)>& change);

// Window thread: the announcement of the current group conversation, or empty.
std::string currentAnnouncement();

// A new group id: "g", the time in hex, four random hex digits.
std::string newGid();
// A new searchable group number: eight digits, 10000000 to 99999999.
std::string newGroupNumber();
// A received display name as a name may be: one line, trimmed, at most 20 units.
std::string oneLineName(const std::string& text);
