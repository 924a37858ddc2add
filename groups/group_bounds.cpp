/*
 * Decides whether a group is small enough to keep and words the reason when it is not; an empty
 * string means accepted. The store check runs the single-group check first and only then weighs
 * the group against the registry it is handed.
 */
#include "groups/group_bounds.h"

#include <cstdio>

#include "core/text.h"

namespace {

bool keyTooLong(const std::string& key) {
    return key.size() > kMaxGroupKeyBytes;
}

size_t membersOf(const std::map<std::string, Group>& groups) {
    size_t n = 0;
    for (const auto& [gid, g] : groups) n += g.members.size();
    return n;
}

}  // namespace

std::string groupOutOfBounds(const Group& g) {
    if (g.members.size() > kMaxGroupMembers) return std::to_string(g.members.size()) + " members";
    if (g.names.size() > kMaxGroupMembers) return std::to_string(g.names.size()) + " names";
    if (keyTooLong(g.gid) || keyTooLong(g.groupId) || keyTooLong(g.owner)) return "an overlong id";
    if (utf16Length(g.name) > kMaxGroupNameUnits) return "an overlong name";
    if (utf16Length(g.announce) > kMaxAnnounceUnits) return "an overlong announcement";
    for (const std::string& cid : g.members)
        if (keyTooLong(cid)) return "an overlong member id";
    for (const auto& [cid, name] : g.names)
        if (keyTooLong(cid) || utf16Length(name) > kMaxGroupNameUnits)
            return "an overlong member name";
    return {};
}

std::string groupStoreRefusal(const std::map<std::string, Group>& groups, const Group& g) {
    std::string why = groupOutOfBounds(g);
    if (!why.empty()) return why;
    auto it = groups.find(g.gid);
    // A gid that is already stored passes even at the limit, since replacing it adds no group.
    if (it == groups.end() && groups.size() >= kMaxOutsideGroups)
        return "already " + std::to_string(groups.size()) + " groups";
    const size_t before = it == groups.end() ? 0 : it->second.members.size();
    // The replaced group's members leave the sum before the new ones enter: 49990 overall with 20
    // of them here and a new list of 40 gives 50010, which is refused.
    const size_t overall = membersOf(groups) - before + g.members.size();
    // Past the bound, a group that shrinks or keeps its size is still stored.
    if (overall > kMaxMembersOverall && g.members.size() > before)
        return std::to_string(overall) + " members in all groups";
    return {};
}

void logGroupDropped(const std::string& gid, const std::string& from, const std::string& why) {
    // The gid may itself be the overlong id, so it is cut before printing.
    std::fprintf(stderr, "parlora: dropped group %s from %s: %s\n",
                 oneLine(utf16Prefix(gid, kMaxGroupKeyBytes)).c_str(), from.c_str(), why.c_str());
}
