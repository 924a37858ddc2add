/*
 * Reads and changes this node's own group registry and makes new group ids, numbers and names.
 * Changes happen under g_groupsMu, and saving and refreshing follow once it is released; readers
 * get copies, so a returned group does not follow later changes.
 */
#include "groups/events/local_groups.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "core/clock.h"
#include "core/registries.h"
#include "core/text.h"
#include "groups/group_record.h"
#include "net/network.h"

namespace {

std::mt19937_64& rng() {
    static std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

// The generator is shared and not thread-safe, so each draw holds this.
std::mutex g_rngMu;

uint64_t randomBelow(uint64_t bound) {
    std::lock_guard lock(g_rngMu);
    // The distribution includes both ends, hence bound - 1; a bound of 0 would wrap around.
    return std::uniform_int_distribution<uint64_t>(0, bound - 1)(rng());
}

}  // namespace

void applyLocalGroup(const Group& g) {
    {
        std::lock_guard lock(g_groupsMu);
        g_groups[g.gid] = g;
    }
    saveGroups();
    refreshUsersUi();
}

void removeLocalGroup(const std::string& gid) {
    {
        std::lock_guard lock(g_groupsMu);
        g_groups.erase(gid);
    }
    saveGroups();
    refreshUsersUi();
}

std::optional<Group> localGroup(const std::string& gid) {
    std::lock_guard lock(g_groupsMu);
    auto it = g_groups.find(gid);
    if (it == g_groups.end()) return std::nullopt;
    return it->second;
}

std::optional<Group> updateLocalGroup(const std::string& gid,
                                      const std::function<bool(Group&)>& change) {
    std::optional<Group> stored;
    {
        std::lock_guard lock(g_groupsMu);
        auto it = g_groups.find(gid);
        if (it == g_groups.end()) return std::nullopt;
        Group g = it->second;
        // The change works on a copy, so returning false discards partial edits. It runs with the
        // groups lock held and must not call functions here that take it.
        if (!change(g)) return std::nullopt;
        it->second = g;
        stored = std::move(g);
    }
    saveGroups();
    return stored;
}

std::string currentAnnouncement() {
    const std::string gid = groupIdOfConv(g_currentConv);
    if (gid.empty()) return {};
    for (const Group& g : g_groupsUi)
        if (g.gid == gid) return g.announce;
    return {};
}

std::string newGid() {
    char buf[40];
    // Second 1700000000 with a draw of 255 gives g6553f10000ff.
    std::snprintf(buf, sizeof buf, "g%llx%04x", static_cast<unsigned long long>(nowSeconds()),
                  static_cast<unsigned>(randomBelow(65536)));
    return buf;
}

std::string newGroupNumber() {
    char buf[16];
    // The sum runs from 10000000 to 99999999, so there are always eight digits and no leading
    // zero.
    std::snprintf(buf, sizeof buf, "%08llu",
                  static_cast<unsigned long long>(10000000 + randomBelow(90000000)));
    return buf;
}

std::string oneLineName(const std::string& text) {
    return trimW(utf16Prefix(trimW(oneLine(text)), 20));  // a cut may end on a blank
}
