// Finding public groups: the search datagram, the answers members send, the
// found list they fill, and the request to join a found group.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/entities.h"
#include "core/json.h"
#include "groups/events/found_groups.h"

// Where a search goes: where the hellos go (the broadcasts), then each manual
// address that is dotted IPv4 text.
std::vector<std::string> searchTargets(std::vector<std::string> broadcasts,
                                       const std::set<std::string>& manualIps);
std::string searchDatagram(const std::string& text);
// `query` already lowercased: an exact group number, or a part of the name.
bool groupMatchesQuery(const Group& g, const std::string& query);
std::string searchAnswer(const Group& g, const std::string& toCid, int tcpPort);
// A port from the wire: 1-65535, anything else is 0 (missing).
int wirePort(const JsonMap& m, const std::string& key);

// Window thread, on every change of the search text: empties the found list
// and, from two characters on, sends the search.
void searchGroups(const std::string& text);
// Presence thread: a search from `fromIp`, and an answer to one of ours.
void answerGroupSearch(const JsonMap& m, const std::string& fromIp);
// Only answers to the running search of this user are taken (found_groups.h).
void collectGroupResult(const JsonMap& m, const std::string& fromIp);

// Window thread: asks, then on yes starts the join request.
void joinFoundGroup(const FoundGroup& found);
// The join request on a thread of its own; toasts the outcome.
void requestJoin(const FoundGroup& found);
