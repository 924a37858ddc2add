// The window thread's rules over the peer table: expiry and address conflicts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/entities.h"

// Erases peers silent for more than the online window; returns the others.
std::vector<User> expirePeers(std::map<std::string, User>& table, int64_t now);
// Name order of the users panel: UTF-16 code units, shorter first on a common prefix.
bool utf16Less(const std::string& a, const std::string& b);
void sortPeersByName(std::vector<User>& peers);
// The warnings an address conflict raises among `sorted` peers; each address
// is warned about once, `warned` remembers it.
std::vector<std::string> conflictWarnings(const std::vector<User>& sorted,
                                          std::set<std::string>& warned);
