// Join requests from users who found a public group: which are accepted, how
// many one address may make, and the update that announces the new members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/entities.h"

// Requests one address may make a minute, accepted or not: a person clicks a
// few found groups, a flood is cut off at once.
inline constexpr int64_t kJoinRequestsPerMinute = 10;
// Joins accepted within this time share one update to the members.
inline constexpr int kJoinUpdateDelayMs = 300;

struct JoinOutcome {
    bool accepted = false;
    Group group;  // as stored with the joiner
    std::string joinerName;
    std::string dropped;  // why the bounds refused it (logged by the caller)
};

// Accepts `joiner` into the stored public group `gid` when the joiner itself
// asks: online at `src`, the request's address, and may speak for its cid
// there. `online` is taken before the groups lock, which this holds once.
JoinOutcome acceptJoin(const std::string& gid, const std::string& joiner,
                       const std::string& joinerName, const std::string& src,
                       const std::vector<User>& online);

// Any thread: true while `src` is within its requests of this minute; a
// refusal writes one line on standard error.
bool admitJoinRequest(const std::string& src);

// On the connection's worker after an acceptance: sends the group as it then
// stands to its online members. Joins accepted while one such update waits
// are carried by it, so a burst sends a few updates; the last one a member
// gets holds every join.
void announceJoins(const std::string& gid);
