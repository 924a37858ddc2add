// Bounds on groups that come from other hosts: how large one group may be and
// how much of the registry such groups may fill. A group beyond them is
// dropped whole (a cut copy would differ from every other member's).
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "core/entities.h"

// Far above what the group dialog makes (names of 30 units, announcements of
// 500, the peers of one LAN), far below what fills memory and disk.
inline constexpr size_t kMaxOutsideGroups = 500;     // a new gid from outside is refused past it
inline constexpr size_t kMaxGroupMembers = 2000;     // also the bound on a group's names
inline constexpr size_t kMaxMembersOverall = 50000;  // all stored groups together
inline constexpr size_t kMaxGroupNameUnits = 64;     // the group's and each member's name
inline constexpr size_t kMaxAnnounceUnits = 2000;
inline constexpr size_t kMaxGroupKeyBytes = 64;  // gid, group number, owner and member cids

// Why `g` is too large to keep, or empty when it fits.
std::string groupOutOfBounds(const Group& g);
// Why `g` may not be stored in `groups` (the registry, read under its lock)
// in place of what is stored under its gid, or empty when it may.
std::string groupStoreRefusal(const std::map<std::string, Group>& groups, const Group& g);
// One line on standard error: which group from where was dropped, and why.
// Not under a lock: it writes.
void logGroupDropped(const std::string& gid, const std::string& from, const std::string& why);
