#include "net/address_binding.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/registries.h"
#include "net/address_binding_file.h"
#include "net/presence.h"
#include "net/sender_check.h"
#include "tests/core/numbered.h"

namespace {

constexpr int64_t kHold = 600;

User peer(const std::string& cid, const std::string& ip, int64_t now) {
    return User{cid, "B", ip, 38766, 0, now};
}

}  // namespace

// The owner quits; another address announces its id while the old address
// still holds it, after the hold, and from an address added by hand.
TEST(AddressBinding, ASilentIdStaysWithItsLastAddressForTheHold) {
    struct Case {
        const char* what;
        int64_t heardAfter;  // seconds after the owner's last hello
        bool handAdded;
        HelloResult result;
        const char* ipAfter;
    };
    const Case cases[] = {
        {"while online", 5, false, HelloResult::Conflict, "10.0.0.9"},
        {"just silent", kOnlineSeconds + 2, false, HelloResult::Held, "10.0.0.9"},
        {"late in the hold", kHold, false, HelloResult::Held, "10.0.0.9"},
        {"after the hold", kHold + 1, false, HelloResult::Changed, "10.0.0.66"},
        {"hand-added, silent", kOnlineSeconds + 2, true, HelloResult::Changed, "10.0.0.66"},
        {"hand-added, online", 5, true, HelloResult::Conflict, "10.0.0.9"},
    };
    for (const Case& c : cases) {
        std::map<std::string, User> table;
        AddressBindings bindings(kHold);
        ASSERT_EQ(applyHello(table, bindings, peer("ff", "10.0.0.9", 100), 100),
                  HelloResult::Changed);
        const int64_t now = 100 + c.heardAfter;
        std::string held;
        EXPECT_EQ(
            applyHello(table, bindings, peer("ff", "10.0.0.66", now), now, c.handAdded, &held),
            c.result)
            << c.what;
        if (c.result == HelloResult::Conflict || c.result == HelloResult::Held) {
            EXPECT_EQ(held, "10.0.0.9") << c.what;
            EXPECT_EQ(table["ff"].lastSeen, 100) << c.what;  // the other address renews nothing
        }
        EXPECT_EQ(table["ff"].ip, c.ipAfter) << c.what;
        ASSERT_TRUE(bindings.holder("ff", now)) << c.what;
        EXPECT_EQ(bindings.holder("ff", now)->ip, c.ipAfter) << c.what;
    }
}

// The same with the owner's record already dropped from the peer table, as
// the window thread does once it is silent: the binding alone holds the id,
// and the owner itself is taken back at once.
TEST(AddressBinding, TheHoldOutlivesThePeerTableEntry) {
    std::map<std::string, User> table;
    AddressBindings bindings(kHold);
    applyHello(table, bindings, peer("ff", "10.0.0.9", 100), 100);
    table.clear();
    EXPECT_EQ(applyHello(table, bindings, peer("ff", "10.0.0.66", 112), 112), HelloResult::Held);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(applyHello(table, bindings, peer("ff", "10.0.0.9", 300), 300), HelloResult::Changed);
    EXPECT_EQ(table["ff"].ip, "10.0.0.9");
    EXPECT_EQ(bindings.holder("ff", 300 + kHold)->lastHeard, 300);
}

// One address binds a handful of ids, all addresses a bounded number; a
// refused id enters neither table, and known ids are still renewed.
TEST(AddressBinding, BindingsAreBounded) {
    AddressBindings bindings(kHold);
    for (size_t i = 0; i < kMaxBindingsPerAddress; ++i)
        EXPECT_TRUE(bindings.bind(numbered("a", i), "10.0.0.1", 100, 100));
    EXPECT_FALSE(bindings.bind("a-extra", "10.0.0.1", 100, 100));
    EXPECT_TRUE(bindings.bind("a0", "10.0.0.1", 150, 150));
    ASSERT_TRUE(bindings.bind("b0", "10.0.0.2", 100, 100));
    EXPECT_FALSE(bindings.bind("b0", "10.0.0.1", 150, 150));  // nor moved in from elsewhere
    EXPECT_EQ(bindings.holder("b0", 150)->ip, "10.0.0.2");
    // Even silent, they keep the address's share for the hold; after it, room again.
    EXPECT_FALSE(bindings.bind("a-extra", "10.0.0.1", 200, 200));
    EXPECT_TRUE(bindings.bind("a-extra", "10.0.0.1", 100 + kHold + 1, 100 + kHold + 1));

    AddressBindings all(kHold);
    for (size_t i = 0; all.size() < kMaxBindings; ++i)
        ASSERT_TRUE(all.bind(numbered("c", i), numbered("10.1.", i / 8) + ".1", 100, 100));
    EXPECT_FALSE(all.bind("late", "10.2.0.1", 100, 100));
    EXPECT_TRUE(all.bind("late", "10.2.0.1", 100 + kHold + 1, 100 + kHold + 1));
    EXPECT_EQ(all.size(), 1u);

    // The peer table takes nothing the bindings refuse, though the ids the
    // address bound have long dropped out of it.
    AddressBindings full(kHold);
    for (size_t i = 0; i < kMaxBindingsPerAddress; ++i)
        full.bind(numbered("a", i), "10.0.0.1", 100, 100);
    std::map<std::string, User> table;
    EXPECT_EQ(applyHello(table, full, peer("a-new", "10.0.0.1", 200), 200), HelloResult::Refused);
    EXPECT_TRUE(table.empty());
    // An id far longer than any real one is taken without a binding.
    const std::string huge(kMaxBoundCidBytes + 1, 'x');
    EXPECT_EQ(applyHello(table, full, peer(huge, "10.0.0.2", 200), 200), HelloResult::Changed);
    EXPECT_FALSE(full.holder(huge, 200));
}

// What every feature asks of a claimed sender: the online address, then the
// bound one for the hold, then anyone.
TEST(AddressBinding, SenderMayClaimFollowsTheBinding) {
    const int64_t now = monoSeconds();
    {
        std::lock_guard lock(g_usersMu);
        g_users.clear();
        g_addressBindings.clear();
        g_users["on"] = peer("on", "10.0.0.1", now);
        g_addressBindings.bind("on", "10.0.0.1", now, now);
        g_addressBindings.bind("quit", "10.0.0.2", now - kOnlineSeconds - 5, now);
        g_addressBindings.bind("long", "10.0.0.3", now - addressHoldSeconds() - 1, now);
    }
    struct Case {
        const char *cid, *from;
        bool may;
    };
    const Case cases[] = {
        {"on", "10.0.0.1", true},     {"on", "10.0.0.66", false},  {"quit", "10.0.0.2", true},
        {"quit", "10.0.0.66", false}, {"long", "10.0.0.66", true}, {"never", "10.0.0.66", true},
    };
    for (const Case& c : cases) EXPECT_EQ(senderMayClaim(c.cid, c.from), c.may) << c.cid << c.from;
    std::lock_guard lock(g_usersMu);
    g_users.clear();
    g_addressBindings.clear();
}

// Across a restart: each binding keeps its age by the wall clock, whatever
// the monotonic clock of the next run says.
TEST(AddressBinding, TheFileKeepsEachBindingsAge) {
    AddressBindings before(kHold);
    before.bind("ff", "10.0.0.9", 1000 - 30, 1000);   // silent for 30 s
    before.bind("ee", "10.0.0.8", 1000 - 590, 1000);  // nearly over
    before.bind("dd", "10.0.0.7", 1000 - 700, 1000);  // over: not written
    const std::string text = encodeAddressBindings(before, 1000, 1'700'000'000);
    EXPECT_EQ(text.find("dd"), std::string::npos);

    struct Case {
        const char* what;
        int64_t wallLater;  // wall seconds between the save and the next start
        std::vector<std::string> held;
    };
    const Case cases[] = {
        {"at once", 0, {"ee", "ff"}},
        {"a minute later", 60, {"ff"}},
        {"an hour later", 3600, {}},
        {"the clock set back", -86400, {"ee", "ff"}},
    };
    for (const Case& c : cases) {
        AddressBindings after(kHold);
        const int64_t now = 5;  // a fresh boot's monotonic clock
        decodeAddressBindings(text, after, now, 1'700'000'000 + c.wallLater);
        std::vector<std::string> held;
        for (const auto& [cid, b] : after.all())
            if (after.holder(cid, now)) held.push_back(cid);
        EXPECT_EQ(held, c.held) << c.what;
    }
    AddressBindings after(kHold);
    decodeAddressBindings(text, after, 5, 1'700'000'000);
    EXPECT_EQ(after.holder("ff", 5)->ip, "10.0.0.9");
    EXPECT_EQ(after.holder("ff", 5)->lastHeard, 5 - 30);
    EXPECT_TRUE(after.holder("ff", 5 + kHold - 30));
    EXPECT_FALSE(after.holder("ff", 5 + kHold - 29));
}

TEST(AddressBinding, DamagedLinesAreSkipped) {
    const std::string text =
        "not json\n"
        "{\"cid\":\"\",\"ip\":\"10.0.0.1\",\"seen\":\"100\"}\n"
        "{\"cid\":\"a\",\"ip\":\"somewhere\",\"seen\":\"100\"}\n"
        "{\"cid\":\"b\",\"ip\":\"10.0.0.2\"}\n"
        "{\"cid\":\"c\",\"ip\":\"10.0.0.3\",\"seen\":\"100\"}";  // no final line feed
    AddressBindings b(kHold);
    decodeAddressBindings(text, b, 50, 100);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b.holder("c", 50)->ip, "10.0.0.3");
}
