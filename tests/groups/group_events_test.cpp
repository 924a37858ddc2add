#include "groups/events/group_events.h"

#include <thread>

#include "groups/group_record.h"
#include "tests/groups/group_fixture.h"

namespace {

constexpr const char* kBobIp = "127.0.0.2";
constexpr const char* kCyIp = "127.0.0.3";

class GroupEvents : public GroupTest {
  protected:
    std::vector<User> online{peer(kBob, "Bob", kBobIp), peer(kCy, "Cy", kCyIp)};

    GroupEventResult receive(const Group& g, const std::string& action, const std::string& src,
                             const std::string& target = "", const JsonPairs& extra = {}) {
        return applyGroupEvent(parseJson(groupToJson(g, "group", action, target, extra)), src,
                               online);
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
             Case{"announce", kBobIp, "", true, true},
             Case{"announce", kCyIp, "", true, false},
             Case{"announce", "127.0.0.9", "", true, false},
             Case{"dissolve", kCyIp, "", true, false},
             Case{"dissolve", kBobIp, "", true, true},
             Case{"dissolve", kBobIp, "", false, true},  // unknown gid: the event's own owner counts
             Case{"kick", kCyIp, kMe, true, false},
             Case{"transfer", kCyIp, kCy, true, false},
             Case{"update", kCyIp, "", true, true},
             Case{"update", "127.0.0.9", "", true, false},
             Case{"create", "127.0.0.9", "", false, false},
             Case{"invite", kCyIp, "", false, true},
             Case{"rename", kBobIp, "", true, false},  // not an action of this program
         }) {
        clearAll();
        if (c.known) store(team());
        Group sent = team();
        sent.name = "Changed";
        GroupEventResult r = receive(sent, c.action, c.src, c.target);
        EXPECT_EQ(r.notice.has_value(), c.applies) << c.action << " from " << c.src;
        if (!c.applies && c.known) {
            EXPECT_EQ(stored("g1")->name, "Team") << c.action;
        }
    }
}

TEST_F(GroupEvents, NoticesAndWhatIsStored) {
    struct Case {
        std::string action, target, announce;
        bool known;
        std::string notice;
        bool removed;
    };
    const std::string hundred(100, 'x');
    for (const Case& c : {
             Case{"create", "", "", false, "你被拉入群聊「Team」", false},
             Case{"update", "", "", false, "你被拉入群聊「Team」", false},
             Case{"update", "", "", true, "", false},
             Case{"announce", "", hundred, true, "群聊「Team」新公告：" + std::string(60, 'x'), false},
             Case{"announce", "", "", true, "群聊「Team」公告已清空", false},
             Case{"transfer", kMe, "", true, "你已成为群聊「Team」的群主", false},
             Case{"transfer", kCy, "", true, "群聊「Team」的群主已转让", false},
             Case{"kick", kCy, "", true, "", false},
             Case{"kick", kMe, "", true, "你已被移出群聊「Team」", true},
             Case{"dissolve", "", "", true, "群聊「Team」已被群主解散", true},
         }) {
        clearAll();
        if (c.known) store(team());
        Group sent = team();
        sent.announce = c.announce;
        if (c.action == "kick") std::erase(sent.members, c.target);
        if (c.action == "transfer") sent.owner = c.target;
        GroupEventResult r = receive(sent, c.action, kBobIp, c.target);
        ASSERT_TRUE(r.notice) << c.action;
        EXPECT_EQ(r.notice->text, c.notice) << c.action;
        EXPECT_EQ(r.notice->removed, c.removed) << c.action;
        EXPECT_EQ(stored("g1").has_value(), !c.removed) << c.action;
        if (!c.removed) {
            EXPECT_EQ(stored("g1")->members, sent.members) << c.action;
        }
    }
}

TEST_F(GroupEvents, AMemberKeepsTheOwnerAndANonMemberIsIgnored) {
    store(team());
    Group sent = team();
    sent.owner = kCy;
    sent.name = "Cy's";
    ASSERT_TRUE(receive(sent, "update", kCyIp).notice);
    EXPECT_EQ(stored("g1")->owner, kBob);
    EXPECT_EQ(stored("g1")->name, "Cy's");

    // Not listing the receiver: a member that left is not put back.
    Group without = team();
    without.gid = "g2";
    std::erase(without.members, std::string(kMe));
    EXPECT_FALSE(receive(without, "create", kBobIp).notice);
    EXPECT_FALSE(stored("g2"));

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
    GroupEventResult r =
        receive(g, "join_req", "127.0.0.9", joiner, {{"joinerName", " Ann \"x\\y\"\nnext line that is long "}});
    ASSERT_TRUE(r.joined);
    EXPECT_EQ(r.joined->members.back(), joiner);
    EXPECT_EQ(r.joinerName, "Ann \"x\\y\" next line");
    EXPECT_EQ(stored("g1")->names.at(joiner), r.joinerName);
    EXPECT_FALSE(r.notice);

    // Again, not public, not a client id, or unknown: nothing.
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", joiner).joined);
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", "ab,cd").joined);
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", "").joined);
    Group other = g;
    other.gid = "g9";
    EXPECT_FALSE(receive(other, "join_req", "127.0.0.9", "ffffffffffffffffffffffff").joined);
    g.isPublic = false;
    store(g);
    EXPECT_FALSE(receive(g, "join_req", "127.0.0.9", "ffffffffffffffffffffffff").joined);
}

TEST_F(GroupEvents, JoinsAtOnceAllStay) {
    Group g = team();
    g.isPublic = true;
    store(g);
    std::vector<std::string> joiners;
    for (int i = 0; i < 16; ++i) joiners.push_back(std::string(22, 'e') + char('a' + i / 10) + char('0' + i % 10));
    std::vector<std::thread> threads;
    std::vector<GroupEventResult> results(joiners.size());
    for (size_t i = 0; i < joiners.size(); ++i)
        threads.emplace_back([&, i] { results[i] = receive(g, "join_req", "127.0.0.9", joiners[i]); });
    for (auto& t : threads) t.join();
    const Group after = *stored("g1");
    EXPECT_EQ(after.members.size(), 3 + joiners.size());
    // Each announced record holds every joiner accepted before it.
    size_t largest = 0;
    for (const GroupEventResult& r : results) {
        ASSERT_TRUE(r.joined);
        largest = std::max(largest, r.joined->members.size());
    }
    EXPECT_EQ(largest, after.members.size());
}

