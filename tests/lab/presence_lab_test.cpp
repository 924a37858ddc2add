// Presence between nodes on one lab bridge.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/presence.h"
#include "platform/socket.h"
#include "tests/core/numbered.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

bool listsPeers(const Event& e, size_t count) {
    return (e.view("event") == "users" || e.view("event") == "peers") &&
           e.getInt("count") == static_cast<int64_t>(count);
}

}  // namespace

TEST(LabPresence, ThreeNodesFindEachOtherWithinOneHelloCycle) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B"), c(lab, 2, "C");
    ASSERT_FALSE(a.cid().empty());
    for (LabNode* n : {&a, &b, &c})
        EXPECT_TRUE(n->waitFor([](const Event& e) { return listsPeers(e, 2); }, 4s)) << n->ip();
    b.send({{"cmd", "peers"}});
    auto peers = b.waitForEvent("peers", 2s);
    ASSERT_TRUE(peers);
    EXPECT_NE(peers->get("cids").find(a.cid()), std::string::npos);
    EXPECT_NE(peers->get("cids").find(c.cid()), std::string::npos);
    // The address a peer has in the table is its datagram's source.
    const std::string aAt = peers->get("cid0") == a.cid() ? "ip0" : "ip1";
    EXPECT_EQ(peers->get(aAt), a.ip());
}

TEST(LabPresence, ASilentNodeDropsOutAfterTheOnlineWindow) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(a.waitFor([](const Event& e) { return listsPeers(e, 1); }, 4s));
    b.kill(SIGKILL);
    // Expiry runs on the node's timer and prints the shorter list itself.
    const auto dropped = [](const Event& e) {
        return e.view("event") == "users" && e.getInt("count") == 0;
    };
    EXPECT_TRUE(a.waitFor(dropped, 15s));
}

TEST(LabPresence, AProbeFromOutsideTheBroadcastDomainGetsOneUnicastReply) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    ASSERT_GT(a.port(), 0);
    const std::string outside = "10.77.5.12";
    lab.addAddress(1, outside + "/24");
    DatagramCatcher far(lab, 1, outside);
    ASSERT_TRUE(far.bound());
    ASSERT_TRUE(far.sendHello(a.ip(), "0ff5de000000000000000001", "Far", 40000, true));
    // Longer than a hello cycle: periodic hellos would show up too.
    std::this_thread::sleep_for(3500ms);
    auto replies = far.received();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first.get("cid"), a.cid());
    EXPECT_EQ(replies[0].first.get("type"), "hello");
    EXPECT_FALSE(replies[0].first.has("probe"));
    a.send({{"cmd", "peers"}});
    auto peers = a.waitForEvent("peers", 2s);
    ASSERT_TRUE(peers);
    EXPECT_EQ(peers->get("ip0"), outside);
}

// Hellos that arrive together wait in the socket while the node handles the
// first; every one of them is taken, and the list, once complete, is not
// printed again while it stays the same.
TEST(LabPresence, HellosArrivingTogetherAreAllTaken) {
    LAB_REQUIRED();
    constexpr int kAddresses = 3, kPerAddress = 8;
    Lab lab(2);
    LabNode a(lab, 0, "A");
    std::vector<std::unique_ptr<DatagramCatcher>> senders;
    for (int i = 0; i < kAddresses; ++i) {
        const std::string at = "10.77.0." + std::to_string(150 + i);
        lab.addAddress(1, at + "/24");
        senders.push_back(std::make_unique<DatagramCatcher>(lab, 1, at));
        ASSERT_TRUE(senders.back()->bound());
    }
    for (int i = 0; i < kAddresses; ++i)
        for (int j = 0; j < kPerAddress; ++j) {
            char cid[32];
            std::snprintf(cid, sizeof cid, "5ca1e%019d", i * kPerAddress + j);
            ASSERT_TRUE(senders[i]->sendHello(a.ip(), cid, numbered("P", j), 40000, false));
        }
    ASSERT_TRUE(
        a.waitFor([](const Event& e) { return listsPeers(e, kAddresses * kPerAddress); }, 4s));
    const size_t mark = a.eventCount();
    // The users list is looked at every second.
    std::this_thread::sleep_for(2500ms);
    const std::vector<Event> later = a.events();
    for (size_t i = mark; i < later.size(); ++i) EXPECT_NE(later[i].view("event"), "users");
}

// A node that hears a datagram every few milliseconds still says hello every
// 2 s: resting between batches never pushes the next hello back.
TEST(LabPresence, HellosKeepTheirIntervalUnderSteadyTraffic) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    ASSERT_GT(a.port(), 0);
    std::vector<int64_t> heard;
    lab.inHost(1, [&] {
        bool bound = false;
        const int sock = openUdp(kPresencePort, &bound);
        ASSERT_TRUE(bound);
        std::string bytes, from;
        const int64_t end = tickMs() + 7500;
        int64_t nextNoise = 0;
        while (tickMs() < end) {
            if (tickMs() >= nextNoise) {
                sendDatagram(sock, a.ip(), kPresencePort, R"({"type":"noise"})");
                nextNoise = tickMs() + 5;
            }
            if (recvDatagram(sock, bytes, from, kDatagramLimit, 5) <= 0 || from != a.ip()) continue;
            // Each hello comes twice: to the limited and to the subnet broadcast.
            if (parseJson(bytes).view("type") == "hello" &&
                (heard.empty() || tickMs() - heard.back() > 500))
                heard.push_back(tickMs());
        }
        closeSock(sock);
    });
    ASSERT_GE(heard.size(), 3u);
    for (size_t i = 1; i < heard.size(); ++i) {
        EXPECT_GE(heard[i] - heard[i - 1], 1900) << i;
        EXPECT_LE(heard[i] - heard[i - 1], 2400) << i;
    }
}

// Hosts in different blocks of a /16 hear each other's hellos.
TEST(LabPresence, NodesFindEachOtherAcrossASixteenBitNetwork) {
    LAB_REQUIRED();
    LabShape shape;
    shape.prefixLength = 16;
    Lab lab(2, shape);
    lab.setAddress(1, labHostAddress(240, 16) + "/16");
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    for (LabNode* n : {&a, &b})
        EXPECT_TRUE(n->waitFor([](const Event& e) { return listsPeers(e, 1); }, 4s)) << n->ip();
}
