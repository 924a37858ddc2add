// Groups across nodes: creation, messages, every management action, and a
// member that was away adopting the group from a message.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files.h"
#include "tests/lab/group_lab_support.h"

using namespace std::chrono_literals;

namespace {

// The same cids in any order: the creator comes first, the others in the peer list's order.
auto hasMembers(std::string members) {
    auto sorted = [](const std::string& csv) {
        std::vector<std::string> cids;
        for (size_t at = 0; at <= csv.size();) {
            size_t end = std::min(csv.find(',', at), csv.size());
            cids.push_back(csv.substr(at, end - at));
            at = end + 1;
        }
        std::sort(cids.begin(), cids.end());
        return cids;
    };
    return [members, sorted](const std::optional<GroupState>& g) {
        return g && sorted(g->members) == sorted(members);
    };
}

bool gone(const std::optional<GroupState>& g) {
    return !g;
}

void manage(LabNode& n, const std::string& conv, JsonPairs args) {
    args.insert(args.begin(), {{"cmd", "manage"}, {"conv", conv}});
    n.send(args);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(LabGroups, EveryActionReachesTheMembers) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B"), c(lab, 2, "C");
    ASSERT_TRUE(allSee({&a, &b, &c}, 2));

    const Event created = createGroup(a, "Team", b.cid(), false);
    const std::string gid = created.get("gid"), conv = created.get("conv");
    ASSERT_FALSE(gid.empty());
    EXPECT_EQ(conv, "group:" + gid);
    EXPECT_EQ(created.get("groupId").size(), 8u);
    auto joined = waitForNotice(b, "你被拉入群聊「Team」");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->get("gid"), gid);
    EXPECT_EQ(joined->get("removed"), "0");
    ASSERT_TRUE(waitForGroup(b, gid, hasMembers(a.cid() + "," + b.cid())));

    a.send({{"cmd", "send"}, {"conv", conv}, {"text", "hi team"}});
    auto msg = b.waitFor(
        [](const Event& e) { return e.view("event") == "message" && e.view("text") == "hi team"; },
        10s);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->get("conv"), conv);

    // Invitation: the new member is pulled in, the others learn of it.
    size_t mark = b.eventCount();
    manage(a, conv, {{"action", "invite"}, {"cids", c.cid()}});
    ASSERT_TRUE(waitForNotice(c, "你被拉入群聊「Team」"));
    const std::string all3 = a.cid() + "," + b.cid() + "," + c.cid();
    ASSERT_TRUE(waitForGroup(b, gid, hasMembers(all3), mark));
    ASSERT_TRUE(waitForToast(a, "已拉入 1 人"));

    // An announcement of 100 characters is cut to 60 in the notice.
    const std::string text = repeat("告", 100);
    manage(a, conv, {{"action", "announce"}, {"text", text}});
    for (LabNode* n : {&b, &c}) {
        ASSERT_TRUE(waitForNotice(*n, "群聊「Team」新公告：" + repeat("告", 60)));
        ASSERT_TRUE(waitForGroup(*n, gid, [&](const auto& g) { return g && g->announce == text; }));
    }

    // Rename and both flags; the receivers show nothing for an update.
    mark = b.eventCount();
    manage(a, conv, {{"action", "saveGroup"}, {"name", "Team2"}, {"allow", "1"}, {"public", "1"}});
    auto renamed = waitForGroup(
        b, gid, [](const auto& g) { return g && g->name == "Team2" && g->allow && g->isPublic; },
        mark);
    ASSERT_TRUE(renamed);
    auto quiet = b.waitFor(
        [&](const Event& e) { return e.view("event") == "groupnotice" && e.view("gid") == gid; },
        10s, mark);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->get("text"), "");

    // Hand-over: the new owner and the others are told; the old owner loses the owner's controls.
    manage(a, conv, {{"action", "transfer"}, {"cid", b.cid()}});
    ASSERT_TRUE(a.waitFor([](const Event& e) { return e.view("event") == "question"; }, 10s));
    ASSERT_TRUE(waitForNotice(b, "你已成为群聊「Team2」的群主"));
    ASSERT_TRUE(waitForNotice(c, "群聊「Team2」的群主已转让"));
    mark = a.eventCount();
    manage(a, conv, {{"action", "kick"}, {"cid", c.cid()}});
    auto refused = a.waitForEvent("error", 10s, mark);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get("text"), "not allowed");

    // The new owner removes C, whose open conversation moves to the square.
    c.send({{"cmd", "switch"}, {"conv", conv}});
    mark = a.eventCount();
    manage(b, conv, {{"action", "kick"}, {"cid", c.cid()}});
    auto kicked = waitForNotice(c, "你已被移出群聊「Team2」");
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->get("removed"), "1");
    ASSERT_TRUE(waitForGroup(a, gid, hasMembers(a.cid() + "," + b.cid()), mark));
    const size_t cMark = c.eventCount();
    c.send({{"cmd", "store"}});
    auto store = c.waitForEvent("store", 10s, cMark);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("current"), "public");

    // A leaves; B is the last member.
    mark = b.eventCount();
    manage(a, conv, {{"action", "leave"}});
    ASSERT_TRUE(waitForToast(a, "你已退出群聊"));
    ASSERT_TRUE(waitForGroup(b, gid, hasMembers(b.cid()), mark));
    ASSERT_TRUE(waitForGroup(a, gid, gone));

    // B brings C back and dissolves the group.
    manage(b, conv, {{"action", "invite"}, {"cids", c.cid()}});
    ASSERT_TRUE(waitForNotice(c, "你被拉入群聊「Team2」", cMark));
    mark = c.eventCount();
    manage(b, conv, {{"action", "dissolve"}});
    auto dissolved = waitForNotice(c, "群聊「Team2」已被群主解散", mark);
    ASSERT_TRUE(dissolved);
    EXPECT_EQ(dissolved->get("removed"), "1");
    ASSERT_TRUE(waitForGroup(c, gid, gone, mark));
    ASSERT_TRUE(waitForToast(b, "群聊已解散"));
}

TEST(LabGroups, AnAbsentMemberAdoptsTheGroupFromAMessageAndKeepsIt) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    auto c = std::make_unique<LabNode>(lab, 2, "C");
    ASSERT_TRUE(allSee({&a, &b, c.get()}, 2));
    const std::string cCid = c->cid(), cRoot = c->root();

    // C ends before the group is made; A still lists it as online for a while.
    c->send({{"cmd", "quit"}});
    for (int i = 0; i < 100 && !c->exited(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(c->exited());
    c.reset();
    const Event created = createGroup(a, "Away", b.cid() + "," + cCid, false);
    const std::string gid = created.get("gid"), conv = created.get("conv");
    ASSERT_FALSE(gid.empty());

    c = std::make_unique<LabNode>(lab, 2, "C", cRoot);
    ASSERT_EQ(c->cid(), cCid);
    ASSERT_TRUE(allSee({c.get()}, 2));
    a.send({{"cmd", "send"}, {"conv", conv}, {"text", "while you were away"}});
    ASSERT_TRUE(waitForGroup(*c, gid, hasMembers(a.cid() + "," + b.cid() + "," + cCid))) << [&] {
        std::string all;
        for (const Event& e : c->events()) all += buildJson(e.items()) + "\n";
        for (const Event& e : a.events()) all += buildJson(e.items()) + "\n";
        return all;
    }();

    // After a restart the group is still there, and C's reply reaches the others.
    c->send({{"cmd", "quit"}});
    for (int i = 0; i < 100 && !c->exited(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(c->exited());
    c = std::make_unique<LabNode>(lab, 2, "C", cRoot);
    ASSERT_TRUE(waitForGroup(*c, gid, [](const auto& g) { return g && g->name == "Away"; })) << [&] {
        std::string all = readFileBytes(cRoot + "/data/parlora/groups.txt").value_or("none") + "\n";
        for (const Event& e : c->events()) all += buildJson(e.items()) + "\n";
        return all;
    }();
    ASSERT_TRUE(allSee({c.get()}, 2));
    c->send({{"cmd", "send"}, {"conv", conv}, {"text", "back again"}});
    for (LabNode* n : {&a, &b}) {
        auto reply = n->waitFor(
            [](const Event& e) {
                return e.view("event") == "message" && e.view("text") == "back again";
            },
            10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->get("conv"), conv);
    }
}
