// Group events and search answers as a peer may send them: whatever arrives,
// the local groups hold only groups with a gid that list the own cid and fit
// the bounds, a plain member changes nothing but the member list, and the
// found list holds only new groups with a usable port, within its bound.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/clock.h"
#include "core/registries.h"
#include "groups/events/found_groups.h"
#include "groups/events/group_events.h"
#include "groups/events/group_search.h"
#include "groups/group_bounds.h"
#include "groups/group_record.h"

namespace {

constexpr const char* kMe = "aaaaaaaaaaaaaaaaaaaaaaaa";

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_myCid = kMe;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<User> online = {
        {"bbbbbbbbbbbbbbbbbbbbbbbb", "B", "10.0.0.2", 38766, 0, nowSeconds()},
        {"cccccccccccccccccccccccc", "C", "10.0.0.3", 38766, 0, nowSeconds()}};
    {
        // A known public group the input may name, so every branch is reachable.
        std::lock_guard lock(g_groupsMu);
        g_groups.clear();
        Group g;
        g.gid = "g1";
        g.owner = online[0].cid;
        g.isPublic = true;
        g.members = {online[0].cid, kMe, online[1].cid};
        g_groups[g.gid] = g;
    }

    const JsonMap m = parseJson(input);
    // A search of the user's that the input's answer may match.
    openFoundList(m.get("query"), true, tickMs());
    // C is a plain member: whatever it sends leaves the group's settings alone.
    applyGroupEvent(m, "10.0.0.3", online);
    {
        std::lock_guard lock(g_groupsMu);
        const Group& g = g_groups.at("g1");
        require(g.owner == online[0].cid && g.name.empty() && g.isPublic && !g.allow);
    }
    for (const char* src : {"10.0.0.2", "10.0.0.9"}) applyGroupEvent(m, src, online);
    collectGroupResult(m, "10.0.0.2");
    answerGroupSearch(m, "10.0.0.2");  // no socket here: the answers go nowhere

    {
        std::lock_guard lock(g_groupsMu);
        for (const auto& [gid, g] : g_groups) {
            require(!gid.empty() && gid == g.gid);
            require(groupHasMember(g, kMe));
            require(groupOutOfBounds(g).empty());
        }
    }
    require(g_foundGroups.get().size() <= kMaxFoundGroups);
    for (const FoundGroup& f : g_foundGroups.get()) {
        require(!f.group.gid.empty() && !groupHasMember(f.group, kMe));
        require(f.port >= 0 && f.port <= 65535);
    }
    return 0;
}
