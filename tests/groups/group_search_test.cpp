/*
 * Tests group search from both ends: which groups match a query, the exact text of the question
 * and the answer, where questions go, and which answers reach the found list. The collecting tests
 * open a search with openFoundList, pass parsed answers straight to collectGroupResult and read
 * the outcome from g_foundGroups. That list is shared state, so a search must be open before an
 * answer can count, and one test relies on starting with an empty list and no search running.
 */
#include "groups/events/group_search.h"

#include <set>

#include "core/clock.h"
#include "groups/events/local_groups.h"
#include "groups/group_record.h"
#include "net/presence.h"
#include "tests/core/numbered.h"
#include "tests/groups/group_fixture.h"

namespace {

class GroupSearch : public GroupTest {
  protected:
    // Builds the answer through the real searchAnswer, so it follows the wire format, then swaps
    // in `port` as text. That lets a test send values no real port has, such as "70000". The swap
    // needs a fromPort key to be present even for port 0; without one the argument would be lost
    // silently.
    static JsonMap answer(const Group& g, const std::string& toCid, const std::string& port) {
        JsonMap m = parseJson(searchAnswer(g, toCid, 0));
        JsonPairs pairs = m.items();
        for (auto& [k, v] : pairs)
            if (k == "fromPort") v = port;
        return parseJson(buildJson(pairs));
    }
    // kBob is the only member, so kMe counts as an outsider, and the name matches the query
    // "open". Even an empty gid gives a matching name, which leaves the gid as the reason for a
    // refusal.
    static Group outside(const std::string& gid) {
        Group g;
        g.gid = gid;
        g.name = "Open " + gid;
        g.isPublic = true;
        g.members = {kBob};
        return g;
    }
};

}  // namespace

TEST_F(GroupSearch, MatchesANumberExactlyAndANamePart) {
    Group g;
    g.name = "Parlora Team 中文";
    g.groupId = "12345678";
    struct Case {
        std::string query;
        bool match;
    };
    // The number has to match whole, so one digit less fails, while a name matches on any part in
    // either letter case, even across the space as in "lora t".
    for (const Case& c : {Case{"12345678", true}, Case{"1234567", false}, Case{"team", true},
                          Case{"lora t", true}, Case{"中文", true}, Case{"teams", false}})
        EXPECT_EQ(groupMatchesQuery(g, c.query), c.match) << c.query;
}

TEST_F(GroupSearch, AnswerFormat) {
    Group g = outside("g5");
    // The whole string is compared, so key order, empty fields and numbers written as strings are
    // all part of the format.
    EXPECT_EQ(searchAnswer(g, kMe, 38767),
              R"({"type":"group_result","action":"result","gid":"g5","name":"Open g5","owner":"",)"
              R"("announce":"","allow":"0","groupId":"","public":"1","members":")" +
                  std::string(kBob) + R"(","names":"","target":"","toCid":")" + kMe +
                  R"(","fromPort":"38767"})");
    EXPECT_EQ(searchDatagram("ab"),
              std::string(R"({"type":"group_search","cid":")") + kMe + R"(","query":"ab"})");
}

TEST_F(GroupSearch, WirePortsOutsideTheRangeAreMissing) {
    // Both ends of the range, 1 and 65535, are kept. Everything else gives 0, be it out of range,
    // empty, not a number or too large for a 32-bit int.
    for (auto [text, port] : std::vector<std::pair<std::string, int>>{{"38766", 38766},
                                                                      {"1", 1},
                                                                      {"65535", 65535},
                                                                      {"0", 0},
                                                                      {"-5", 0},
                                                                      {"65536", 0},
                                                                      {"99999999999", 0},
                                                                      {"", 0},
                                                                      {"x", 0}})
        EXPECT_EQ(wirePort(parseJson(buildJson({{"fromPort", text}})), "fromPort"), port) << text;
}

TEST_F(GroupSearch, TargetsAreBroadcastsAndValidManualAddresses) {
    const auto targets =
        searchTargets(helloTargets("10.1.2.3"), {"10.9.9.9", "not an ip", "300.1.1.1"});
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "10.9.9.9"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "255.255.255.255"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "not an ip"), 0);
    // Has the shape of an address, but 300 does not fit in one byte.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "300.1.1.1"), 0);
}

TEST_F(GroupSearch, CollectingKeepsTheFirstAnswerOfNewGroups) {
    Group known = outside("g-known");
    store(known);
    // This group is never stored; having kMe among its members is what rules it out, unlike
    // `known`, which is refused for being stored.
    Group mine = outside("g-mine");
    mine.members.push_back(kMe);
    openFoundList("open", true, tickMs());
    collectGroupResult(answer(outside("g1"), kMe, "38770"), "10.0.0.2");
    collectGroupResult(answer(outside("g1"), kMe, "38771"), "10.0.0.3");   // a second member
    collectGroupResult(answer(outside("g2"), kBob, "38770"), "10.0.0.2");  // someone else's search
    collectGroupResult(answer(outside(""), kMe, "38770"), "10.0.0.2");
    collectGroupResult(answer(known, kMe, "38770"), "10.0.0.2");
    collectGroupResult(answer(mine, kMe, "38770"), "10.0.0.2");
    collectGroupResult(answer(outside("g3"), kMe, "70000"), "10.0.0.4");
    const std::vector<FoundGroup> found = g_foundGroups.get();
    // Seven answers leave two groups. The repeated g1, the answer addressed to kBob, the empty
    // gid, the stored group and the one kMe belongs to are dropped; g3 loses only its port.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].group.gid, "g1");
    EXPECT_EQ(found[0].ip, "10.0.0.2");
    EXPECT_EQ(found[0].port, 38770);
    EXPECT_EQ(found[1].group.gid, "g3");
    EXPECT_EQ(found[1].port, 0) << "an impossible port counts as none";
}

TEST_F(GroupSearch, AnswersAreTakenOnlyForTheRunningSearch) {
    Group g = outside("g1");
    g.groupId = "12345678";
    struct Case {
        std::string what, query;
        int64_t sentMs, nowMs;
        bool takes;
    };
    // The window includes both ends: a search sent at 1000 still takes an answer at 1000 +
    // kSearchAnswerMs, but not one millisecond later. A sentMs of -1 stands for no search, not for
    // an early start.
    for (const Case& c : {
             Case{"a match at once", "open", 1000, 1000, true},
             Case{"a match late in the window", "open", 1000, 1000 + kSearchAnswerMs, true},
             Case{"after the window", "open", 1000, 1001 + kSearchAnswerMs, false},
             Case{"before the search", "open", 1000, 999, false},
             Case{"the group number", "12345678", 1000, 1000, true},
             Case{"not this search's group", "closed", 1000, 1000, false},
             Case{"no search running", "open", -1, 1000, false},
         })
        EXPECT_EQ((SearchWindow{c.query, c.sentMs}.takes(g, c.nowMs)), c.takes) << c.what;

    // Through the presence thread's entry: nothing before a search, nothing
    // once the text is too short to search, and nothing an old search wanted.
    collectGroupResult(answer(g, kMe, "38770"), "10.0.0.2");
    EXPECT_TRUE(g_foundGroups.get().empty()) << "no search yet";
    openFoundList("o", false, tickMs());
    collectGroupResult(answer(g, kMe, "38770"), "10.0.0.2");
    EXPECT_TRUE(g_foundGroups.get().empty()) << "one character searches nothing";
    // Started a full second more than the window ago, so the answer is late however fast the test
    // runs.
    openFoundList("Open", true, tickMs() - kSearchAnswerMs - 1000);
    collectGroupResult(answer(g, kMe, "38770"), "10.0.0.2");
    EXPECT_TRUE(g_foundGroups.get().empty()) << "a search long over";
    // Only the start time differs from the search before, which shows that its age was the reason
    // for the refusal.
    openFoundList("Open", true, tickMs());
    collectGroupResult(answer(g, kMe, "38770"), "10.0.0.2");
    EXPECT_EQ(g_foundGroups.get().size(), 1u) << "matched in other letter case";
}

TEST_F(GroupSearch, TheFoundListIsBounded) {
    openFoundList("open", true, tickMs());
    // Each answer has its own gid, so the limit and not the duplicate check holds the list down.
    for (size_t i = 0; i < kMaxFoundGroups + 50; ++i)
        collectGroupResult(answer(outside(numbered("g", i)), kMe, "38770"), "10.0.0.2");
    const std::vector<FoundGroup> found = g_foundGroups.get();
    ASSERT_EQ(found.size(), kMaxFoundGroups);
    EXPECT_EQ(found.front().group.gid, "g0") << "the first answers stay";
}

TEST_F(GroupSearch, GroupNumbersUseTheirWholeRange) {
    std::set<std::string> seen;
    for (int i = 0; i < 100000; ++i) {
        const std::string n = newGroupNumber();
        ASSERT_EQ(n.size(), 8u);
        // Comparing as text orders numbers of equal length correctly, hence the size check first.
        // The lower bound also rules out a leading zero.
        ASSERT_GE(n, "10000000");
        ASSERT_LE(n, "99999999");
        seen.insert(n);
    }
    // A generator of 15 bits could give at most 32,768 different numbers.
    EXPECT_GT(seen.size(), 90000u);
    const std::string gid = newGid();
    EXPECT_EQ(gid[0], 'g');
    EXPECT_GE(gid.size(), 13u);
}
