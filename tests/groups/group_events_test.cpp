/*
 * Feeds group events to applyGroupEvent as if they had arrived from the network and checks who may
 * change what. A record is written to JSON, parsed again and applied together with a source
 * address and a list of online peers; the address is matched against that list to find the sender.
 * The result carries a notice for the user, or a joined record after an accepted join request, and
 * the registry shows what was kept. Tests with a table clear and refill the registry for each row,
 * since one event can alter or remove the group the next one needs.
 */
#include "groups/events/group_events.h"

#include <thread>

#include "groups/events/found_groups.h"
#include "groups/group_record.h"
#include "tests/core/numbered.h"
#include "tests/groups/group_fixture.h"

namespace {

constexpr const char* kBobIp = "127.0.0.2";
constexpr const char* kCyIp = "127.0.0.3";

class GroupEvents : public GroupTest {
  protected:
    // The peers a sender is looked up in. Tests append to it when a joiner must be known at an
    // address.
    std::vector<User> online{peer(kBob, "Bob", kBobIp), peer(kCy, "Cy", kCyIp)};

    // `src` stands for the address the event came from and is independent of what the record says.
    // The action text is read into a GroupAction first, so an unknown word such as "rename" is
    // already Unknown when the JSON is written.
    GroupEventResult receive(const Group& g, const std::string& action, const std::string& src,
                             const std::string& target = "", const JsonPairs& extra = {}) {
        return applyGroupEvent(
            parseJson(groupToJson(g, groupActionFromWire(action), target, extra)), src, online);
    }
};

}  // namespace

TEST_F(GroupEvents, SenderMustBeAtItsAddress) {
    struct Case {
        std::string action, src, target;
        bool known;
        bool applies;
    };
    // Bob owns the group; Cy is a member; 127.0.0.9 is nobody in the peer table.
    for (const Case& c : {
             // Announce, dissolve, kick and transfer are refused from Cy although Cy is a member,
             // while update and invite are accepted from any member. An address without a peer is
             // refused whatever the action.
             Case{"announce", kBobIp, "", true, true}, Case{"announce", kCyIp, "", true, false},
             Case{"announce", "127.0.0.9", "", true, false},
             Case{"dissolve", kCyIp, "", true, false}, Case{"dissolve", kBobIp, "", true, true},
             Case{"dissolve", kBobIp, "", false,
                  true},  // unknown gid: the event's own owner counts
             Case{"kick", kCyIp, kMe, true, false}, Case{"transfer", kCyIp, kCy, true, false},
             Case{"update", kCyIp, "", true, true}, Case{"update", "127.0.0.9", "", true, false},
             Case{"create", "127.0.0.9", "", false, false}, Case{"invite", kCyIp, "", false, true},
             Case{"rename", kBobIp, "", true, false},  // not an action of this program
         }) {
        clearAll();
        if (c.known) store(team());
        // The sent record differs from the stored one in its name and by one member, so an event
        // that is wrongly applied leaves a trace.
        Group sent = team();
        sent.name = "Changed";
        sent.members.push_back(kDee);  // so that a member's update changes something
        GroupEventResult r = receive(sent, c.action, c.src, c.target);
        EXPECT_EQ(r.notice.has_value(), c.applies) << c.action << " from " << c.src;
        // For an unknown group there is no stored record to compare with.
        if (!c.applies && c.known) {
            EXPECT_EQ(stored("g1")->name, "Team") << c.action;
        }
    }
}

TEST_F(GroupEvents, NoticesAndWhatIsStored) {
    // `notice` is the expected text. An empty one still means the event was applied: the result
    // has a notice object, but there is nothing to tell the user.
    struct Case {
        std::string action, target, announce;
        bool known;
        std::string notice;
        bool removed;
    };
    // Longer than a notice quotes: of the 100 characters the text shows the first 60.
    const std::string hundred(100, 'x');
    for (const Case& c : {
             Case{"create", "", "", false, "你被拉入群聊「Team」", false},
             Case{"update", "", "", false, "你被拉入群聊「Team」", false},
             Case{"update", "", "", true, "", false},
             Case{"announce", "", hundred, true, "群聊「Team」新公告：" + std::string(60, 'x'),
                  false},
             Case{"announce", "", "", true, "群聊「Team」公告已清空", false},
             Case{"transfer", kMe, "", true, "你已成为群聊「Team」的群主", false},
             Case{"transfer", kCy, "", true, "群聊「Team」的群主已转让", false},
             Case{"kick", kCy, "", true, "", false},
             Case{"kick", kMe, "", true, "你已被移出群聊「Team」", true},
             Case{"dissolve", "", "", true, "群聊「Team」已被群主解散", true},
         }) {
        clearAll();
        if (c.known) store(team());
        // An event carries the group as it is after the action, so a kick is sent without its
        // target and a transfer already names the new owner.
        Group sent = team();
        sent.announce = c.announce;
        if (c.action == "kick") std::erase(sent.members, c.target);
        if (c.action == "transfer") sent.owner = c.target;
        GroupEventResult r = receive(sent, c.action, kBobIp, c.target);
        ASSERT_TRUE(r.notice) << c.action;
        EXPECT_EQ(r.notice->text, c.notice) << c.action;
        EXPECT_EQ(r.notice->removed, c.removed) << c.action;
        // Being kicked or the group being dissolved removes it here; kicking someone else only
        // shortens the member list.
        EXPECT_EQ(stored("g1").has_value(), !c.removed) << c.action;
        if (!c.removed) {
            EXPECT_EQ(stored("g1")->members, sent.members) << c.action;
        }
    }
}

TEST_F(GroupEvents, AMemberOnlyAddsMembersOrLeaves) {
    // `sentMembers` is the list in the event and `storedMembers` the list expected afterwards.
    // They differ where a member leaves out somebody other than itself.
    struct Case {
        std::string what, src;
        std::vector<std::string> sentMembers;
        bool rewrite;  // name, owner, announcement and flags changed as well
        std::vector<std::string> storedMembers;
        bool changed;
    };
    // Bob owns the group of Bob, Me and Cy; Cy is a plain member.
    for (const Case& c : {
             // Cy leaves out Bob and rewrites the rest. Bob is kept, nobody is new and Cy is still
             // listed, so nothing changes and there is no notice.
             Case{"a member's rewrite", kCyIp, {kMe, kCy}, true, {kBob, kMe, kCy}, false},
             Case{"a member adds", kCyIp, {kMe, kCy, kDee}, true, {kBob, kMe, kCy, kDee}, true},
             Case{"a member leaves", kCyIp, {kBob, kMe}, false, {kBob, kMe}, true},
             Case{"adds one, drops another",
                  kCyIp,
                  {kMe, kCy, kDee},
                  false,
                  {kBob, kMe, kCy, kDee},
                  true},
             Case{"the owner's rewrite", kBobIp, {kBob, kMe}, true, {kBob, kMe}, true},
         }) {
        clearAll();
        store(team());
        Group sent = team();
        sent.members = c.sentMembers;
        // Dee's name is sent in every case, also where Dee is not in the list, to see that a name
        // is taken from a member only along with the person it belongs to.
        sent.names[kDee] = "Dee";
        if (c.rewrite) {
            sent.owner = kCy;
            sent.name = "Hijacked";
            sent.announce = "Spam";
            sent.isPublic = true;
            sent.allow = true;
        }
        const GroupEventResult r = receive(sent, "update", c.src);
        EXPECT_EQ(r.notice.has_value(), c.changed) << c.what;
        const Group after = *stored("g1");
        EXPECT_EQ(after.members, c.storedMembers) << c.what;
        // The name, announcement, flags and owner follow the event only when it comes from the
        // owner's address. From Cy they keep the values of team(), even when the same event adds a
        // member.
        const bool fromOwner = c.src == kBobIp;
        EXPECT_EQ(after.name, fromOwner && c.rewrite ? "Hijacked" : "Team") << c.what;
        EXPECT_EQ(after.announce, fromOwner && c.rewrite ? "Spam" : "") << c.what;
        EXPECT_EQ(after.isPublic, fromOwner && c.rewrite) << c.what;
        EXPECT_EQ(after.allow, fromOwner && c.rewrite) << c.what;
        EXPECT_EQ(after.owner, fromOwner && c.rewrite ? kCy : kBob)
            << c.what << ": only the owner hands the group over";
        if (!fromOwner) {
            EXPECT_EQ(after.names.count(kDee), groupHasMember(after, kDee) ? 1u : 0u) << c.what;
        }
    }
}

TEST_F(GroupEvents, ANonMemberIsIgnored) {
    // Not listing the receiver: a member that left is not put back.
    Group without = team();
    without.gid = "g2";
    std::erase(without.members, std::string(kMe));
    EXPECT_FALSE(receive(without, "create", kBobIp).notice);
    EXPECT_FALSE(stored("g2"));

    // The registry is keyed by gid, so accepting a record without one would create an entry under
    // "".
    Group empty = team();
    empty.gid = "";
    EXPECT_FALSE(receive(empty, "create", kBobIp).notice);
    EXPECT_FALSE(receive(empty, "dissolve", kBobIp).notice);
    std::lock_guard lock(g_groupsMu);
    EXPECT_EQ(g_groups.count(""), 0u);
}

TEST_F(GroupEvents, JoinRequestsOfAPublicGroup) {
    Group g = team();
    g.isPublic = true;
    store(g);
    const std::string joiner = "eeeeeeeeeeeeeeeeeeeeeeee";
    // The joiner is not yet a member, but has to be online at the address the request comes from.
    online.push_back(peer(joiner, "Ann", "127.0.0.9"));
    // The name comes from outside and is tidied before it is stored: the leading blank goes, the
    // line break becomes a space, quotes and backslash stay, and the rest is cut. What remains is
    // 19 characters with no blank at the end.
    GroupEventResult r = receive(g, "join_req", "127.0.0.9", joiner,
                                 {{"joinerName", " Ann \"x\\y\"\nnext line that is long "}});
    ASSERT_TRUE(r.joined);
    EXPECT_EQ(r.joined->members.back(), joiner);
    EXPECT_EQ(r.joinerName, "Ann \"x\\y\" next line");
    EXPECT_EQ(stored("g1")->names.at(joiner), r.joinerName);
    // A join is reported through `joined`, which holds the updated record, and not through a
    // notice.
    EXPECT_FALSE(r.notice);

    // Again, not public, not a client id, or unknown: nothing.
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", joiner).joined);
    // Members are written as one comma-separated list, so an id with a comma would read back as
    // two members.
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", "ab,cd").joined);
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", "").joined);
    const std::string other = "ffffffffffffffffffffffff";
    // Online at its own address, so the next two refusals come from the unknown gid and from the
    // closed group, not from the sender.
    online.push_back(peer(other, "Fay", "127.0.0.10"));
    Group unknown = g;
    unknown.gid = "g9";
    EXPECT_FALSE(receive(unknown, "join_req", "127.0.0.10", other).joined);
    g.isPublic = false;
    store(g);
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.10", other).joined);
}

TEST_F(GroupEvents, AJoinerMustAskForItself) {
    const std::string joiner = "eeeeeeeeeeeeeeeeeeeeeeee";
    // `onlineAt` is where the peer list has the joiner, empty for not at all; `src` is where the
    // request comes from. Only when both agree may the joiner be added.
    struct Case {
        std::string what, onlineAt, src;
        bool accepted;
    };
    for (const Case& c : {
             Case{"from its own address", "127.0.0.9", "127.0.0.9", true},
             Case{"for a peer at another address", "127.0.0.9", "127.0.0.11", false},
             Case{"for a cid nobody announces", "", "127.0.0.9", false},
         }) {
        clearAll();
        Group g = team();
        g.isPublic = true;
        store(g);
        // A copy for each case, since a joiner added to `online` itself would still be there for
        // the case that needs it absent. For the same reason this calls applyGroupEvent directly
        // and not receive().
        std::vector<User> peers = online;
        if (!c.onlineAt.empty()) peers.push_back(peer(joiner, "Ann", c.onlineAt));
        const GroupEventResult r = applyGroupEvent(
            parseJson(groupToJson(g, GroupAction::JoinRequest, joiner, {{"joinerName", "Ann"}})),
            c.src, peers);
        EXPECT_EQ(r.joined.has_value(), c.accepted) << c.what;
        EXPECT_EQ(groupHasMember(*stored("g1"), joiner), c.accepted) << c.what;
    }
}

TEST_F(GroupEvents, JoinsAtOnceAllStay) {
    Group g = team();
    g.isPublic = true;
    store(g);
    std::vector<std::string> joiners, ips;
    for (int i = 0; i < 16; ++i) {
        // 22 letters, then a letter for the tens and a digit for the ones: 13 ends in "b3". Every
        // id is distinct and 24 characters long.
        joiners.push_back(std::string(22, 'e') + char('a' + i / 10) + char('0' + i % 10));
        ips.push_back(numbered("127.0.1.", i + 1));
        online.push_back(peer(joiners.back(), "J", ips.back()));
    }
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves. `online` is complete by then as well, because the threads read it without a lock.
    std::vector<GroupEventResult> results(joiners.size());
    for (size_t i = 0; i < joiners.size(); ++i)
        threads.emplace_back([&, i] { results[i] = receive(g, "join_req", ips[i], joiners[i]); });
    for (auto& t : threads) t.join();
    const Group after = *stored("g1");
    // Every request carries the same record of three members. All 16 joiners can only be there, 19
    // in total, if each join is added to the record stored at that moment and not to the one sent.
    EXPECT_EQ(after.members.size(), 3 + joiners.size());
    // Each announced record holds every joiner accepted before it.
    size_t largest = 0;
    for (const GroupEventResult& r : results) {
        ASSERT_TRUE(r.joined);
        largest = std::max(largest, r.joined->members.size());
    }
    // The join applied last saw all the others, so the largest announced record has as many
    // members as the stored one.
    EXPECT_EQ(largest, after.members.size());
}

TEST_F(GroupEvents, TheJoinerSeesItJoined) {
    // handleGroupEvent is given no peer list, so Bob has to be in the global peer table and not
    // just in `online`.
    addPeer(peer(kBob, "Bob", kBobIp));
    FoundGroup found{team(), kBobIp, 0};
    // A group in the search results is one the user is not in yet.
    std::erase(found.group.members, std::string(kMe));
    g_foundGroups.set({found, FoundGroup{[] {
                                             Group other = team();
                                             other.gid = "g2";
                                             return other;
                                         }(),
                                         kBobIp, 0}});
    // Marks g1 as asked for. The update that lists the user as a member then counts as the answer,
    // which ends the request and removes the found row.
    noteJoinRequest("g1");
    handleGroupEvent(parseJson(groupToJson(team(), GroupAction::Update, "")), kBobIp);
    ASSERT_TRUE(stored("g1"));
    const std::vector<FoundGroup> left = g_foundGroups.get();
    ASSERT_EQ(left.size(), 1u) << "the joined group's found row goes";
    EXPECT_EQ(left[0].group.gid, "g2");
    EXPECT_FALSE(joinRequested("g1"));

    // The notice itself: joined when asked for, pulled in otherwise.
    clearAll();
    // Asked for again, because the first request ended with the join above. g3 is never asked for,
    // so the same update reads as being pulled in.
    noteJoinRequest("g1");
    EXPECT_EQ(receive(team(), "update", kBobIp).notice->text, "已加入群聊「Team」");
    Group g3 = team();
    g3.gid = "g3";
    EXPECT_EQ(receive(g3, "update", kBobIp).notice->text, "你被拉入群聊「Team」");
    foundGroupJoined("g1");  // the request is process-wide
}
