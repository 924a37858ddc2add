/*
 * Tests the peer-table helpers on small hand-built inputs: expiry, name order, warnings about
 * shared addresses and the addresses a subnet scan visits. Two of them work on state the caller
 * owns: expirePeers erases from the map it is given and returns those still online, and
 * conflictWarnings notes in a set what it has already reported, so that set must outlive the
 * single call.
 */
#include "net/peer_table.h"

#include <gtest/gtest.h>

#include "net/manual_peers.h"

TEST(PeerTable, ExpiryKeepsTenSecondsAndDropsEleven) {
    std::map<std::string, User> table = {{"a", {"a", "A", "1.1.1.1", 1, 0, 990}},
                                         {"b", {"b", "B", "1.1.1.2", 1, 0, 989}}};
    // At time 1000, "a" was last seen 10 seconds ago and "b" 11, so the limit itself still counts
    // as online.
    auto online = expirePeers(table, 1000);
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].cid, "a");
    EXPECT_EQ(table.count("b"), 0u);
}

TEST(PeerTable, NameOrderIsUtf16) {
    EXPECT_TRUE(utf16Less("Ab", "Abc"));
    EXPECT_TRUE(utf16Less("B", "a"));  // case-sensitive code units
    EXPECT_FALSE(utf16Less("a", "a"));
    // U+FF21 sorts after a character outside the basic plane in UTF-8 bytes, before it in UTF-16.
    EXPECT_TRUE(utf16Less("\xF0\x9F\x98\x80", "\xEF\xBC\xA1"));
    EXPECT_TRUE(utf16Less("\xE4\xB8\xAD", "\xEF\xBC\xA1"));
}

TEST(PeerTable, ConflictWarnsOncePerAddress) {
    std::vector<User> peers = {{"1", "Ann", "10.0.0.5", 1, 0, 0},
                               {"2", "Bob", "10.0.0.5", 1, 0, 0},
                               {"3", "Cat", "10.0.0.5", 1, 0, 0},
                               {"4", "Dan", "10.0.0.6", 1, 0, 0}};
    std::set<std::string> warned;
    auto warnings = conflictWarnings(peers, warned);
    ASSERT_EQ(warnings.size(), 1u);
    // Three peers share the address, yet the text names only the first two.
    EXPECT_EQ(warnings[0], "警告：10.0.0.5 有 IP 冲突（Ann / Bob），消息可能发错人");
    EXPECT_TRUE(
        conflictWarnings(peers, warned).empty());  // not after leaving and coming back either
}

TEST(Scan, AddressesOfTheOwnSixteen) {
    auto net = ownSubnet("10.1.7.20");
    ASSERT_TRUE(net);
    std::vector<std::string> all;
    forEachScanAddress(*net, [&](const std::string& ip) {
        all.push_back(ip);
        return true;
    });
    // 256 values of the third number less the own 7 leave 255, each with hosts 1 to 254: 64770
    // addresses.
    ASSERT_EQ(all.size(), 255u * 254u);
    EXPECT_EQ(all.front(), "10.1.0.1");
    EXPECT_EQ(all.back(), "10.1.255.254");
    for (const std::string& ip : all) {
        EXPECT_NE(ip.rfind("10.1.7.", 0), 0u) << ip;
        EXPECT_FALSE(ip.ends_with(".0") || ip.ends_with(".255")) << ip;
    }
    size_t visited = 0;
    // The visitor returns false on its tenth call, and that call still counts as a visit.
    forEachScanAddress(*net, [&](const std::string&) { return ++visited < 10; });
    EXPECT_EQ(visited, 10u);  // stops early when told
    EXPECT_FALSE(ownSubnet("host.lan"));
    EXPECT_FALSE(ownSubnet("10.1.7"));
}
