// Finding and joining public groups between nodes, and group events that
// come from an address other than their sender's.
#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/lab/group_lab_support.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

bool containsCids(const std::optional<GroupState>& g, std::initializer_list<std::string> cids) {
    if (!g) return false;
    for (const std::string& cid : cids)
        if (("," + g->members + ",").find("," + cid + ",") == std::string::npos) return false;
    return true;
}

// A "found" event that lists `gid`.
auto foundLists(const std::string& gid) {
    return [gid](const Event& e) {
        if (e.view("event") != "found") return false;
        for (int64_t i = 0; i < e.getInt("count"); ++i)
            if (e.view("gid" + std::to_string(i)) == gid) return true;
        return false;
    };
}

std::string searchFrom(const std::string& cid, const std::string& query) {
    return buildJson({{"type", "group_search"}, {"cid", cid}, {"query", query}});
}

// The answers the catcher got for the search made with `cid`.
int answersTo(const DatagramCatcher& catcher, const std::string& cid) {
    int n = 0;
    for (const auto& [m, from] : catcher.received())
        if (m.view("type") == "group_result" && m.view("toCid") == cid) ++n;
    return n;
}

}  // namespace

TEST(LabGroupSearch, PublicGroupsAreFoundAndJoined) {
    LAB_REQUIRED();
    Lab lab(4);
    LabNode a(lab, 0, "A"), b(lab, 1, "B"), d(lab, 2, "D");
    ASSERT_TRUE(allSee({&a, &b, &d}, 2));
    const Event pub = createGroup(a, "Parlora Team", b.cid(), true);
    const Event priv = createGroup(a, "Parlora Secret", b.cid(), false);
    const std::string gid = pub.get("gid"), number = pub.get("groupId");
    ASSERT_FALSE(gid.empty());
    ASSERT_TRUE(waitForNotice(b, "你被拉入群聊「Parlora Secret」"));

    // Part of the name in other letter case, then the exact number.
    std::string answeredFrom;  // the member a join after the last search goes to
    for (const std::string& text : {std::string("TEAM"), number}) {
        const size_t mark = d.eventCount();
        d.send({{"cmd", "search"}, {"text", text}});
        auto found = d.waitFor(foundLists(gid), 10s, mark);
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(found->get("name0"), "Parlora Team");
        EXPECT_EQ(found->get("groupId0"), number);
        EXPECT_EQ(found->get("owner0"), a.cid());
        answeredFrom = found->get("ip0");
        EXPECT_TRUE(answeredFrom == a.ip() || answeredFrom == b.ip());
    }

    // A private group and a part of a number get no answer: a member answers
    // searches in order, so the answer to a later search proves the earlier got none.
    DatagramCatcher catcher(lab, 3, lab.ip(3));
    ASSERT_TRUE(catcher.bound());
    const std::string s1 = "111111111111111111111111", s2 = "222222222222222222222222",
                      s3 = "333333333333333333333333";
    ASSERT_TRUE(catcher.send(a.ip(), searchFrom(s1, "secret")));
    ASSERT_TRUE(catcher.send(a.ip(), searchFrom(s2, number.substr(0, 7))));
    ASSERT_TRUE(catcher.send(a.ip(), searchFrom(s3, "parlora")));
    ASSERT_TRUE(catcher.waitFor(
        [&](const JsonMap& m) { return m.view("type") == "group_result" && m.view("toCid") == s3; },
        10000));
    EXPECT_EQ(answersTo(catcher, s1), 0);
    EXPECT_EQ(answersTo(catcher, s2), 0);
    EXPECT_EQ(answersTo(catcher, s3), 1) << "only the public one of the two matches";
    for (const auto& [m, from] : catcher.received())
        if (m.view("toCid") == s3) {
            EXPECT_EQ(m.get("gid"), gid);
            EXPECT_EQ(m.getInt("fromPort"), a.port());
            EXPECT_NE(m.get("gid"), priv.get("gid"));
        }

    // Joining: the member that answered accepts, and every member sees D.
    LabNode& accepter = answeredFrom == b.ip() ? b : a;
    const size_t accepterMark = accepter.eventCount();
    const size_t mark = d.eventCount();
    d.send({{"cmd", "join"}, {"gid", gid}});
    auto asked = d.waitForEvent("question", 10s, mark);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->get("text"), "加入公开群「Parlora Team」（群ID " + number + "，2 人）？");
    ASSERT_TRUE(waitForToast(d, "已申请加入「Parlora Team」，等待群成员确认…", mark));
    ASSERT_TRUE(waitForNotice(d, "已加入群聊「Parlora Team」", mark));
    // The joined group leaves the found list.
    ASSERT_TRUE(
        d.waitFor([&](const Event& e) { return e.view("event") == "found" && !foundLists(gid)(e); },
                  10s, mark));
    for (LabNode* n : {&a, &b, &d})
        ASSERT_TRUE(waitForGroup(*n, gid, [&](const auto& g) {
            return containsCids(g, {a.cid(), b.cid(), d.cid()});
        }));
    // The accepter's toast comes after the update it sends, so it is waited for.
    EXPECT_TRUE(waitForToast(accepter, "「D」通过搜索加入了群聊「Parlora Team」", accepterMark));
}

TEST(LabGroupSearch, TwoJoinsAtOnceBothStay) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), c(lab, 1, "C"), d(lab, 2, "D");
    ASSERT_TRUE(allSee({&a, &c, &d}, 2));
    const std::string gid = createGroup(a, "Solo Club", "", true).get("gid");
    ASSERT_FALSE(gid.empty());
    for (LabNode* n : {&c, &d}) {
        n->send({{"cmd", "search"}, {"text", "solo"}});
        ASSERT_TRUE(n->waitFor(foundLists(gid), 10s));
    }
    c.send({{"cmd", "join"}, {"gid", gid}});
    d.send({{"cmd", "join"}, {"gid", gid}});
    for (LabNode* n : {&a, &c, &d})
        ASSERT_TRUE(waitForGroup(*n, gid, [&](const auto& g) {
            return containsCids(g, {a.cid(), c.cid(), d.cid()});
        })) << n->ip();
}

TEST(LabGroupSearch, EventsFromAnotherAddressChangeNothing) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(allSee({&a, &b}, 1));
    const Event created = createGroup(a, "Team", b.cid(), false);
    const std::string gid = created.get("gid"), conv = created.get("conv");
    ASSERT_TRUE(waitForNotice(b, "你被拉入群聊「Team」"));
    const std::string members = a.cid() + "," + b.cid();

    // Host 2 speaks for A, the owner: none of it may count.
    const size_t mark = b.eventCount();
    ASSERT_TRUE(lab.inHost(2, [&] {
        for (const JsonPairs& ev :
             {rawGroupEvent("dissolve", gid, "Team", a.cid(), members),
              rawGroupEvent("kick", gid, "Team", a.cid(), a.cid(), b.cid()),
              rawGroupEvent("update", gid, "Hijacked", a.cid(), members),
              rawGroupEvent("transfer", gid, "Team", a.cid(), members, b.cid())})
            EXPECT_TRUE(sendRawMessage(b.ip(), b.port(), ev));
    }));
    a.send({{"cmd", "manage"}, {"conv", conv}, {"action", "announce"}, {"text", "real"}});
    ASSERT_TRUE(waitForNotice(b, "群聊「Team」新公告：real", mark));
    for (const Event& e : b.events()) {
        if (e.view("event") != "groupnotice") continue;
        EXPECT_TRUE(e.view("text") == "你被拉入群聊「Team」" ||
                    e.view("text") == "群聊「Team」新公告：real")
            << e.get("text");
    }
    auto state = waitForGroup(b, gid, [](const auto& g) { return g && g->announce == "real"; });
    ASSERT_TRUE(state);
    auto g = groupIn(*state, gid);
    EXPECT_EQ(g->name, "Team");
    EXPECT_EQ(g->owner, a.cid());
    EXPECT_EQ(g->members, members);

    // B, a member but not the owner, may add members but neither rename the
    // group nor hand it over.
    const std::string newcomer = "eeeeeeeeeeeeeeeeeeeeeeee";
    ASSERT_TRUE(lab.inHost(1, [&] {
        EXPECT_TRUE(sendRawMessage(
            a.ip(), a.port(),
            rawGroupEvent("update", gid, "Renamed", b.cid(), members + "," + newcomer)));
    }));
    auto grown = waitForGroup(
        a, gid, [&](const auto& g) { return g && g->members == members + "," + newcomer; });
    ASSERT_TRUE(grown);
    EXPECT_EQ(groupIn(*grown, gid)->name, "Team");
    EXPECT_EQ(groupIn(*grown, gid)->owner, a.cid());
}
