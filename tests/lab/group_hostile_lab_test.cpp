// Group traffic from a hostile host on the LAN: search answers nobody asked
// for, groups far larger than the dialog makes, join requests in other
// users' names and in bursts. Each attack as it was seen, and what must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/json.h"
#include "tests/core/numbered.h"
#include "tests/lab/group_lab_support.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

std::string answerTo(const std::string& toCid, int i, const std::string& name) {
    return buildJson({{"type", "group_result"},
                      {"action", "result"},
                      {"gid", numbered("gspam", i)},
                      {"name", name + std::to_string(i)},
                      {"owner", "ffffffffffffffffffffffff"},
                      {"announce", ""},
                      {"allow", "0"},
                      {"groupId", std::to_string(20000000 + i)},
                      {"public", "1"},
                      {"members", "ffffffffffffffffffffffff"},
                      {"names", ""},
                      {"target", ""},
                      {"toCid", toCid},
                      {"fromPort", "38766"}});
}

// The presence thread handles datagrams in turn: once the node answers a
// probe sent after a flood, it has handled the flood. A flood may overflow its
// socket and take the probe with it, so the probe is sent again (the node
// answers an address once a second).
bool floodHandled(const DatagramCatcher& catcher, const LabNode& n, const std::string& probeCid) {
    auto replies = [&] {
        int count = 0;
        for (const auto& [m, from] : catcher.received())
            count += m.view("type") == "hello" && m.view("cid") == n.cid();
        return count;
    };
    const int before = replies();
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!catcher.sendHello(n.ip(), probeCid, "probe", 38766, true)) return false;
        for (int waited = 0; waited < 1200; waited += 20) {
            if (replies() > before) return true;
            std::this_thread::sleep_for(20ms);
        }
    }
    return false;
}

int64_t foundCount(const Event& e) {
    return e.view("event") == "found" ? e.getInt("count") : -1;
}

std::string cidNo(int i) {
    std::string n = std::to_string(i);
    return std::string(24 - n.size(), 'c') + n;
}

std::string csvOf(const std::vector<std::string>& cids) {
    std::string out;
    for (const std::string& c : cids) out += (out.empty() ? "" : ",") + c;
    return out;
}

// The node's lines on standard error that contain `text`, once `want` are
// there or after a short wait: that stream is read apart from the events, so
// its lines may come a little after the events that follow them.
int errorLinesWith(const LabNode& n, const std::string& text, int want) {
    int found = 0;
    for (int tries = 0; tries < 50 && found < want; ++tries) {
        if (tries) std::this_thread::sleep_for(100ms);
        const std::vector<std::string> lines = n.errorLines();
        found =
            static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(text) != std::string::npos;
            }));
    }
    return found;
}

}  // namespace

TEST(LabGroupHostile, SearchAnswersOnlyForTheUsersOwnSearchAndBounded) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), d(lab, 1, "D");
    ASSERT_TRUE(allSee({&a, &d}, 1));
    DatagramCatcher catcher(lab, 2, lab.ip(2));
    ASSERT_TRUE(catcher.bound());

    // No search running: thousands of answers, texts from A all the while.
    const size_t mark = d.eventCount();
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(catcher.send(d.ip(), answerTo(d.cid(), i, "Spam ")));
        if (i % 150 == 0)
            a.send({{"cmd", "send"}, {"conv", d.cid()}, {"text", numbered("during ", i)}});
    }
    ASSERT_TRUE(floodHandled(catcher, d, "111111111111111111111111"));
    for (int i = 0; i < 3000; i += 150) {
        const std::string text = numbered("during ", i);
        EXPECT_TRUE(d.waitFor(
            [&](const Event& e) { return e.view("event") == "message" && e.view("text") == text; },
            10s, mark))
            << text;
    }
    for (const Event& e : d.events())
        EXPECT_LE(foundCount(e), 0) << "an answer to no search was listed";

    // A search of the user's: a flood of matching answers fills the list to
    // its bound, each group once, printed a few times a second at most.
    const size_t searchMark = d.eventCount();
    d.send({{"cmd", "search"}, {"text", "spam"}});
    ASSERT_TRUE(d.waitForEvent("found", 10s, searchMark));
    const auto start = std::chrono::steady_clock::now();
    // Every answer more than once, as several members would send it; a round
    // again only if the node's socket dropped too many for a full list.
    std::optional<Event> full;
    for (int round = 0; round < 3 && !full; ++round) {
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(catcher.send(d.ip(), answerTo(d.cid(), i, "Spam ")));
        full = d.waitFor([](const Event& e) { return foundCount(e) == 200; }, 1s, searchMark);
    }
    ASSERT_TRUE(full) << "the last change is printed";
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    int prints = 0;
    const std::vector<Event> events = d.events();
    for (size_t i = searchMark; i < events.size(); ++i) prints += foundCount(events[i]) >= 0;
    EXPECT_LE(prints, span / 250 + 3) << "prints in " << span << " ms";
    std::set<std::string> gids;
    for (int i = 0; i < 200; ++i) gids.insert(full->get(numbered("gid", i)));
    EXPECT_EQ(gids.size(), 200u) << "each group listed once";
}

TEST(LabGroupHostile, OversizedGroupsAreDroppedWithALogLine) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), d(lab, 1, "D");
    ASSERT_TRUE(allSee({&a, &d}, 1));
    // Host 2 is a peer of D's table that creates groups with D in them.
    DatagramCatcher hostile(lab, 2, lab.ip(2));
    const std::string evil = "eeeeeeeeeeeeeeeeeeeeeeee";
    ASSERT_TRUE(hostile.sendHello(d.ip(), evil, "Evil", 38766, false));
    ASSERT_TRUE(d.waitFor(
        [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 2; }, 10s));

    std::vector<std::string> members = {evil, d.cid()};
    for (int i = 0; members.size() < 2001; ++i) members.push_back(cidNo(i));
    const std::string tooMany = csvOf(members);
    members.pop_back();
    const std::string most = csvOf(members);
    const size_t mark = d.eventCount();
    ASSERT_TRUE(lab.inHost(2, [&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(
                sendHeaderFrom(lab.ip(2), d.ip(), d.port(),
                               rawGroupEvent("create", numbered("gbig", i), "Big", evil, tooMany)));
        EXPECT_TRUE(sendHeaderFrom(
            lab.ip(2), d.ip(), d.port(),
            rawGroupEvent("create", "glong", std::string(65, 'n'), evil, evil + "," + d.cid())));
        EXPECT_TRUE(sendHeaderFrom(lab.ip(2), d.ip(), d.port(),
                                   rawGroupEvent("create", "gfits", "Fits", evil, most)));
    }));
    // Handled in turn (each sender waited for the close): the fitting one last.
    ASSERT_TRUE(waitForGroup(
        d, "gfits", [](const auto& g) { return g.has_value(); }, mark));
    for (const Event& e : d.events()) {
        if (e.view("event") != "groups") continue;
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(groupIn(e, numbered("gbig", i)));
        EXPECT_FALSE(groupIn(e, "glong"));
    }
    EXPECT_EQ(errorLinesWith(d, "dropped group gbig", 20), 20);
    EXPECT_EQ(errorLinesWith(d, "dropped group glong", 1), 1);
}

TEST(LabGroupHostile, JoinRequestsOnlyFromTheJoinerAndAnnouncedTogether) {
    LAB_REQUIRED();
    Lab lab(4);
    LabNode a(lab, 0, "A"), b(lab, 1, "B"), d(lab, 3, "D");
    ASSERT_TRUE(allSee({&a, &b, &d}, 2));
    const Event created = createGroup(a, "Open House", b.cid(), true);
    const std::string gid = created.get("gid");
    ASSERT_FALSE(gid.empty());
    ASSERT_TRUE(waitForNotice(b, "你被拉入群聊「Open House」"));
    const std::string members = a.cid() + "," + b.cid();
    JsonPairs asFound = rawGroupEvent("join_req", gid, "Open House", a.cid(), members);
    setMember(asFound, "public", "1");

    // A member of the test's own on host 2 keeps the updates it is sent; it
    // joins first, from its own address.
    const std::string listenerIp = "10.77.0.149", listener = "1234567890abcdef12345678";
    lab.addAddress(2, listenerIp + "/24");
    GroupEventCounter counter(lab, 2, 40100);
    DatagramCatcher listenerHello(lab, 2, listenerIp);
    ASSERT_TRUE(listenerHello.sendHello(a.ip(), listener, "L", 40100, false));
    // Ten more peers on host 2, each online at an address of its own.
    const int kJoiners = 10;
    std::vector<FakeMode> modes(kJoiners, FakeMode::Absent);
    FakePeers fakes(lab, 2, a.ip(), modes);
    ASSERT_TRUE(a.waitFor(
        [&](const Event& e) {
            return e.view("event") == "users" && e.getInt("count") == 3 + kJoiners;
        },
        10s));
    auto membersOf = [](const JsonMap& m) {
        const std::string csv = m.get("members");
        return csv.empty() ? 0 : 1 + std::count(csv.begin(), csv.end(), ',');
    };
    auto updateWith = [&](long members) {
        return [&, members](const JsonMap& m) {
            return m.view("action") == "update" && m.view("gid") == gid && membersOf(m) == members;
        };
    };
    ASSERT_TRUE(lab.inHost(2, [&] {
        JsonPairs req = asFound;
        setMember(req, "target", listener);
        req.push_back({"joinerName", "L"});
        EXPECT_TRUE(sendHeaderFrom(listenerIp, a.ip(), a.port(), req));
    }));
    ASSERT_TRUE(counter.waitFor(updateWith(3), 10000)) << "the listener's own join";

    // The ten ask at once: every member hears of every join, in a few updates.
    ASSERT_TRUE(listenerHello.sendHello(a.ip(), listener, "L", 40100, false));
    std::vector<std::thread> askers;
    for (int i = 0; i < kJoiners; ++i)
        askers.push_back(lab.spawnInHost(2, [&, i] {
            JsonPairs req = asFound;
            setMember(req, "target", FakePeers::cid(i));
            req.push_back({"joinerName", numbered("fake", i)});
            EXPECT_TRUE(sendHeaderFrom(FakePeers::address(i), a.ip(), a.port(), req));
        }));
    for (std::thread& t : askers) t.join();
    ASSERT_TRUE(counter.waitFor(updateWith(3 + kJoiners), 10000));
    int updates = 0;
    for (const JsonMap& m : counter.received())
        updates += m.view("action") == "update" && membersOf(m) > 3;
    EXPECT_LE(updates, 3) << "joins at once share their updates";
    ASSERT_TRUE(waitForGroup(b, gid, [&](const auto& g) {
        return g && std::count(g->members.begin(), g->members.end(), ',') == 2 + kJoiners;
    }));

    // From one address: requests in other users' names (B's, D's, unknown
    // ones) are never accepted, and past ten a minute none are even read.
    ASSERT_TRUE(lab.inHost(2, [&] {
        for (int i = 0; i < 300; ++i) {
            JsonPairs req = asFound;
            const std::string target = i == 0 ? d.cid() : i == 1 ? b.cid() : cidNo(i);
            setMember(req, "target", target);
            req.push_back({"joinerName", "x"});
            EXPECT_TRUE(sendHeaderFrom(FakePeers::address(0), a.ip(), a.port(), req));
        }
    }));
    // The address's first request of the minute was its own join; nine more are read.
    EXPECT_EQ(errorLinesWith(a, "refused a join request from " + FakePeers::address(0) + ":", 291),
              291);

    // D, a real user, still joins from its own address.
    const size_t dMark = d.eventCount();
    d.send({{"cmd", "search"}, {"text", "open"}});
    ASSERT_TRUE(d.waitFor(
        [&](const Event& e) { return e.view("event") == "found" && e.getInt("count") >= 1; }, 10s,
        dMark));
    d.send({{"cmd", "join"}, {"gid", gid}});
    ASSERT_TRUE(waitForNotice(d, "已加入群聊「Open House」", dMark));
    auto last = waitForGroup(
        a, gid, [&](const auto& g) { return g && g->members.find(d.cid()) != std::string::npos; });
    ASSERT_TRUE(last);
    const std::string finalMembers = groupIn(*last, gid)->members;
    EXPECT_EQ(finalMembers.find(cidNo(2)), std::string::npos);
    EXPECT_EQ(std::count(finalMembers.begin(), finalMembers.end(), ','), 2 + kJoiners + 1);
}
