/*
 * Covers presence from both ends: the hello this client builds and the addresses it goes to, and
 * how a received hello is parsed, admitted to the peer table and later expired. parseHello turns a
 * datagram into a user or rejects it; applyHello enters that user and answers Changed, Same or
 * Refused. Tests of the table rules use local tables and pass the time in, while the wall-clock
 * test goes through the shared g_users, which it first empties under g_usersMu.
 */
#include "net/presence.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/registries.h"
#include "net/network.h"
#include "net/recipients.h"
#include "tests/core/numbered.h"

namespace {

class Presence : public ::testing::Test {
  protected:
    void SetUp() override {
        g_myCid = "00112233445566778899aabb";
        // The quotes in the name make the byte comparison check JSON escaping as well.
        g_myName.set("Li \"Lei\"");
        g_tcpPort = 38767;
        // A version is set although there is no avatar, so the first hello must still say
        // "av":"0"; 42 appears only once g_hasAvatar is true.
        g_myAvVer = 42;
        g_hasAvatar = false;
    }
};

}  // namespace

// The members a copy of the original protocol reads come first, byte for
// byte as they always were; the capabilities follow them.
TEST_F(Presence, HelloIsByteExact) {
    EXPECT_EQ(
        buildHello(false),
        R"({"type":"hello","cid":"00112233445566778899aabb","name":"Li \"Lei\"","av":"0","port":"38767","caps":"callid"})");
    g_hasAvatar = true;
    EXPECT_EQ(
        buildHello(true),
        R"({"type":"hello","cid":"00112233445566778899aabb","name":"Li \"Lei\"","av":"42","port":"38767","probe":"1","caps":"callid"})");
}

TEST_F(Presence, Targets) {
    // The second target is the address with its last number replaced by 255, worked out without a
    // mask. A text without dots leaves only the global broadcast.
    EXPECT_EQ(helloTargets("192.168.3.27"),
              (std::vector<std::string>{"255.255.255.255", "192.168.3.255"}));
    EXPECT_EQ(helloTargets("127.0.0.1"),
              (std::vector<std::string>{"255.255.255.255", "127.0.0.255"}));
    EXPECT_EQ(helloTargets("nodots"), (std::vector<std::string>{"255.255.255.255"}));
}

TEST_F(Presence, LanTargetsAddEachInterfacesBroadcastOnce) {
    auto iface = [](const char* name, uint32_t address, uint32_t mask) {
        return NetInterface{name, address, mask, true, false, true};
    };
    // 192.168.3.27/24 (its broadcast is already the subnet target) and 10.77.1.12/16.
    const std::vector<NetInterface> lan = {iface("eth0", 0xC0A8031B, 0xFFFFFF00),
                                           iface("wlan0", 0x0A4D010C, 0xFFFF0000)};
    EXPECT_EQ(lanHelloTargets("192.168.3.27", lan),
              (std::vector<std::string>{"255.255.255.255", "192.168.3.255", "10.77.255.255"}));
    EXPECT_EQ(lanHelloTargets("127.0.0.1", {}),
              (std::vector<std::string>{"255.255.255.255", "127.0.0.255"}));
}

TEST_F(Presence, IgnoreRules) {
    struct Case {
        const char* datagram;
        bool kept;
    };
    // A port is read from its leading digits, so "38766x" is kept, while "abc", "0" and "-5" give
    // no usable port. Asking for a probe does not rescue a hello that is otherwise invalid.
    const Case cases[] = {
        {R"({"type":"hello","cid":"ff","name":"B","av":"3","port":"38766"})", true},
        {R"({"type":"hello","cid":"00112233445566778899aabb","name":"me","port":"38766"})", false},
        {R"({"type":"hello","cid":"","name":"B","port":"38766"})", false},
        {R"({"type":"hello","cid":"ff","name":"","port":"38766","probe":"1"})", false},
        {R"({"type":"hello","cid":"ff","name":"B","port":"0","probe":"1"})", false},
        {R"({"type":"hello","cid":"ff","name":"B","port":"-5"})", false},
        {R"({"type":"hello","cid":"ff","name":"B","port":"abc"})", false},
        {R"({"type":"hello","cid":"ff","name":"B","port":"38766x"})", true},
        {"not json", false},
    };
    for (const Case& c : cases) {
        auto in = parseHello(parseJson(c.datagram), "10.0.0.9", 1000);
        EXPECT_EQ(in.has_value(), c.kept) << c.datagram;
    }
    auto in = parseHello(
        parseJson(
            R"({"type":"hello","cid":"ff","name":"B","av":"3","port":"38766","ip":"1.2.3.4","probe":"1"})"),
        "10.0.0.9", 1000);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->user.ip, "10.0.0.9");  // never from the contents
    EXPECT_EQ(in->user.port, 38766);
    EXPECT_EQ(in->user.av, 3);
    EXPECT_EQ(in->user.lastSeen, 1000);
    EXPECT_TRUE(in->probe);
}

TEST_F(Presence, OnlyRealChangesCount) {
    std::map<std::string, User> table;
    AddressBindings bindings;
    User u{"ff", "B", "10.0.0.9", 38766, 0, 100};
    EXPECT_EQ(applyHello(table, bindings, u, 100), HelloResult::Changed);
    // An unchanged hello must still renew lastSeen; otherwise a peer that never changes anything
    // would drop out of the online window.
    u.lastSeen = 103;
    EXPECT_EQ(applyHello(table, bindings, u, 103), HelloResult::Same);
    EXPECT_EQ(table["ff"].lastSeen, 103);
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one initializer list.
    for (auto change : {+[](User& x) { x.name = std::string("C"); },
                        +[](User& x) { x.port = 38770; }, +[](User& x) { x.av = 9; }}) {
        // The changes pile up in `u`, so each round differs from the stored record in just one
        // field: name, then port, then avatar version.
        change(u);
        EXPECT_EQ(applyHello(table, bindings, u, 103), HelloResult::Changed);
    }
}

// New ids from one address stop at the per-address bound; the table as a
// whole stops at its own, making room only from silent records.
TEST_F(Presence, ThePeerTableIsBounded) {
    std::map<std::string, User> table;
    AddressBindings bindings;
    auto hello = [&](const std::string& cid, const std::string& ip, int64_t now) {
        return applyHello(table, bindings, User{cid, "N", ip, 38766, 0, now}, now);
    };
    for (size_t i = 0; i < kMaxCidsPerAddress; ++i)
        EXPECT_EQ(hello(numbered("a", i), "10.0.0.1", 100), HelloResult::Changed);
    EXPECT_EQ(hello("a-extra", "10.0.0.1", 100), HelloResult::Refused);
    EXPECT_EQ(hello("a0", "10.0.0.1", 101), HelloResult::Same);  // known ones are still renewed
    while (table.size() < kMaxPeers) {
        const size_t i = table.size();
        hello(numbered("b", i), numbered("10.1.", i / 250) + "." + std::to_string(i % 250), 100);
    }
    EXPECT_EQ(hello("late", "10.2.0.1", 100), HelloResult::Refused);
    // Once the others are silent, a newcomer gets in.
    EXPECT_EQ(hello("late", "10.2.0.1", 100 + kOnlineSeconds + 1), HelloResult::Changed);
    // Room for the newcomer must come from dropping silent records, not from growing past the
    // bound.
    EXPECT_LE(table.size(), kMaxPeers);
}

// The online window runs on the monotonic clock: a jump of the wall clock
// either way keeps a live peer, and a silent one still goes.
TEST_F(Presence, TheOnlineWindowIgnoresWallClockJumps) {
    {
        std::lock_guard lock(g_usersMu);
        g_users.clear();
        g_addressBindings.clear();
    }
    handlePresenceDatagram(R"({"type":"hello","cid":"ff","name":"B","av":"0","port":"38766"})",
                           "10.0.0.9");
    // The jumps add up: one hour ahead, then two hours back, which leaves the clock one hour
    // behind until the next shift puts it right.
    for (int64_t jump : {+3600, -7200}) {
        shiftWallClock(jump);
        refreshUsersUi();
        EXPECT_EQ(currentPeers().size(), 1u) << jump;
    }
    shiftWallClock(3600);
    {
        std::lock_guard lock(g_usersMu);
        // Ages the record by hand to one second past the window, which spares the test a real
        // wait.
        g_users["ff"].lastSeen -= kOnlineSeconds + 1;
    }
    shiftWallClock(-3600);  // back in time: the silence still counts
    refreshUsersUi();
    EXPECT_TRUE(currentPeers().empty());
    // Brings the sum of all shifts back to zero, so later tests in this process see the true wall
    // clock.
    shiftWallClock(3600);
}
