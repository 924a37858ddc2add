/*
 * Tries the size limits at three levels: one record through groupOutOfBounds, the whole registry
 * through groupStoreRefusal, and a received event through applyGroupEvent. The first two answer
 * with a text that is empty when the group is accepted; the third leaves its reason in `dropped`
 * and must not touch what is stored. withMembers() builds a group of an exact member count, so the
 * member limit is tried both at the last count that passes and at the first that fails.
 */
#include "groups/group_bounds.h"

#include "groups/events/group_events.h"
#include "groups/group_record.h"
#include "tests/core/numbered.h"
#include "tests/groups/group_fixture.h"

namespace {

// A client id of its own for each number: "eee…e17".
std::string cidNo(size_t i) {
    // Padding on the left keeps the id at 24 characters: 17 gives 22 letters and "17". A 64-bit
    // number has at most 20 digits, so the subtraction cannot wrap.
    const std::string n = std::to_string(i);
    std::string cid(24 - n.size(), 'e');
    cid += n;
    return cid;
}

// The two fixed members count towards n, so the loop starts at 2: n = 10 adds the ids 2 to 9. An n
// below 2 still gives two members, and names stays empty.
Group withMembers(const std::string& gid, size_t n) {
    Group g;
    g.gid = gid;
    g.name = "Big";
    g.owner = kBob;
    g.members = {kBob, kMe};
    for (size_t i = g.members.size(); i < n; ++i) g.members.push_back(cidNo(i));
    return g;
}

class GroupBounds : public GroupTest {};

}  // namespace

TEST_F(GroupBounds, OneGroupsSize) {
    struct Case {
        std::string what;
        std::function<void(Group&)> change;
        bool fits;
    };
    const std::string longest(kMaxGroupNameUnits, 'n');
    for (const Case& c : {
             Case{"as the dialog makes it", [](Group&) {}, true},
             Case{"the most members", [](Group& g) { g = withMembers("g1", kMaxGroupMembers); },
                  true},
             Case{"one member more", [](Group& g) { g = withMembers("g1", kMaxGroupMembers + 1); },
                  false},
             Case{"too many names",
                  [](Group& g) {
                      // The <= adds one name more than the member limit, on top of the three from
                      // team(). The member list keeps its three entries, so it is the names that
                      // break the bound.
                      for (size_t i = 0; i <= kMaxGroupMembers; ++i) g.names.emplace(cidNo(i), "x");
                  },
                  false},
             Case{"the longest name", [&](Group& g) { g.name = longest; }, true},
             Case{"a longer name", [&](Group& g) { g.name = longest + "n"; }, false},
             Case{"a long Chinese name", [](Group& g) { g.name = std::string(40, 'x') + "群聊"; },
                  true},
             Case{"a member's long name", [&](Group& g) { g.names[kCy] = longest + "n"; }, false},
             Case{"a long announcement",
                  [](Group& g) { g.announce = std::string(kMaxAnnounceUnits + 1, 'a'); }, false},
             Case{"a long member id",
                  [](Group& g) { g.members.push_back(std::string(kMaxGroupKeyBytes + 1, 'c')); },
                  false},
             Case{"a long gid", [](Group& g) { g.gid = std::string(kMaxGroupKeyBytes + 1, 'g'); },
                  false},
         }) {
        // A new team() for each case, so no change carries over from the case before.
        Group g = team();
        c.change(g);
        EXPECT_EQ(groupOutOfBounds(g).empty(), c.fits) << c.what;
    }
}

TEST_F(GroupBounds, TheRegistryTakesOnlySoMuchFromOutside) {
    std::map<std::string, Group> groups;
    // Fills the map up to the bound: another gid is one too many, while replacing a gid already
    // present leaves the count as it is.
    for (size_t i = 0; i < kMaxOutsideGroups; ++i) {
        Group g = team();
        g.gid = numbered("g", i);
        groups[g.gid] = g;
    }
    Group fresh = team();
    fresh.gid = "new";
    EXPECT_FALSE(groupStoreRefusal(groups, fresh).empty()) << "a new group past the bound";
    Group again = groups["g7"];
    again.name = "Renamed";
    EXPECT_EQ(groupStoreRefusal(groups, again), "") << "a stored group still changes";

    // Members of all groups together: a group that adds to a full registry is refused,
    // one that shrinks or keeps its size is not.
    groups.clear();
    // How many groups of the largest size the overall member limit holds. The division rounds
    // down, so the ten members added below must exceed any room left over.
    const size_t full = kMaxMembersOverall / kMaxGroupMembers;
    for (size_t i = 0; i < full; ++i) {
        Group g = withMembers(numbered("g", i), kMaxGroupMembers);
        groups[g.gid] = g;
    }
    EXPECT_FALSE(groupStoreRefusal(groups, withMembers("new", 10)).empty());
    // The stored g1 is replaced, so its old members must not count beside the new ones: the total
    // falls by five here and stays the same in the next check.
    EXPECT_EQ(groupStoreRefusal(groups, withMembers("g1", kMaxGroupMembers - 5)), "");
    EXPECT_EQ(groupStoreRefusal(groups, withMembers("g1", kMaxGroupMembers)), "");
}

TEST_F(GroupBounds, EventsBeyondThemAreDropped) {
    const std::vector<User> online{peer(kBob, "Bob", "127.0.0.2")};
    auto send = [&](const Group& g, const std::string& action, const std::string& target = "",
                    const JsonPairs& extra = {}) {
        return applyGroupEvent(
            parseJson(groupToJson(g, groupActionFromWire(action), target, extra)), "127.0.0.2",
            online);
    };
    GroupEventResult r = send(withMembers("g1", kMaxGroupMembers + 1), "create");
    EXPECT_FALSE(r.notice);
    EXPECT_NE(r.dropped, "");
    EXPECT_FALSE(stored("g1"));

    // A stored group at the bound: the owner's larger update and one more join are refused.
    Group g = withMembers("g1", kMaxGroupMembers);
    // Public, so the join below is refused for the member count and not because the group is
    // closed to joins.
    g.isPublic = true;
    store(g);
    r = send(withMembers("g1", kMaxGroupMembers + 1), "update");
    EXPECT_NE(r.dropped, "");
    EXPECT_EQ(stored("g1")->members.size(), kMaxGroupMembers);
    const std::string joiner = "ffffffffffffffffffffffff";
    // The joiner is online at the address its request comes from, which rules out a refusal over
    // the sender.
    const std::vector<User> withJoiner{peer(kBob, "Bob", "127.0.0.2"),
                                       peer(joiner, "Fay", "127.0.0.3")};
    r = applyGroupEvent(parseJson(groupToJson(g, GroupAction::JoinRequest, joiner)), "127.0.0.3",
                        withJoiner);
    EXPECT_FALSE(r.joined);
    EXPECT_NE(r.dropped, "");
    EXPECT_FALSE(groupHasMember(*stored("g1"), joiner));
}
