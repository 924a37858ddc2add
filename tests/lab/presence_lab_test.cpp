// Presence between nodes on one lab bridge.
#include <gtest/gtest.h>

#include "tests/lab/lab.h"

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
