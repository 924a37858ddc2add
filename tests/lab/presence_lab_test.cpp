// Presence between nodes on one lab bridge.
#include <gtest/gtest.h>

#include <csignal>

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
