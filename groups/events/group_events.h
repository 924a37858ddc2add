// Group events: the whole record sent to the members concerned over one
// connection each, and applied on the receiving side after the sender check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/entities.h"
#include "core/json.h"
#include "groups/group_action.h"

// Returns at once. The header is built once; each recipient gets it on a
// connection of its own, after the earlier events to that recipient;
// unreachable ones are skipped silently.
void sendGroupEvent(const Group& g, GroupAction action, const std::string& target,
                    const std::vector<User>& recipients);

// What receiving one event did to the local groups.
struct GroupEventResult {
    std::optional<GroupNotice> notice;  // a change to show (groups-changed event)
    std::optional<Group> joined;        // an accepted join: the group to announce
    std::string joinerName;
    std::string dropped;  // why the bounds refused the group (logged by the caller)
};

// The receive side without I/O: `src` is the connection's remote address,
// `online` the live peers, both taken before the groups lock. Changes the
// registry inside one hold of the lock; the caller saves and sends. Only the
// owner replaces a known group; another member's event may only add members
// (with their names) and take the sender itself out. A group beyond the
// bounds of group_bounds.h is not stored.
GroupEventResult applyGroupEvent(const JsonMap& h, const std::string& src,
                                 const std::vector<User>& online);

// The "group" connection handler: applies, saves, posts and sends.
void handleGroupEvent(const JsonMap& h, const std::string& src);
