// Presence on networks shaped like real ones: no default route, a machine on
// two networks, a /16.
#include <gtest/gtest.h>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// The users event that lists exactly `count` peers, the first at `ip`.
EventPredicate listsAt(size_t count, const std::string& ip) {
    return [=](const Event& e) {
        return e.view("event") == "users" && e.getInt("count") == static_cast<int64_t>(count) &&
               e.get("ip0") == ip;
    };
}

std::string readyIp(LabNode& n) {
    auto ready = n.waitForEvent("ready", 1s);
    return ready ? ready->get("ip") : std::string();
}

}  // namespace

TEST(LabLanShapes, TwoHostsWithoutADefaultRouteFindEachOther) {
    LAB_REQUIRED();
    Lab lab(2, {.defaultRoute = false});
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    // The profile shows the LAN address, not the host name's loopback one.
    EXPECT_EQ(readyIp(a), lab.ip(0));
    EXPECT_EQ(readyIp(b), lab.ip(1));
    EXPECT_TRUE(a.waitFor(listsAt(1, lab.ip(1)), 4s));
    EXPECT_TRUE(b.waitFor(listsAt(1, lab.ip(0)), 4s));
}

TEST(LabLanShapes, HostsAcrossASixteenBitNetworkFindEachOther) {
    LAB_REQUIRED();
    // Without a route only the /16's own broadcast reaches the other /24.
    Lab lab(2, {.defaultRoute = false, .prefixLength = 16});
    lab.setAddress(1, "10.77.1.12/16");
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    EXPECT_TRUE(a.waitFor(listsAt(1, "10.77.1.12"), 4s));
    EXPECT_TRUE(b.waitFor(listsAt(1, lab.ip(0)), 4s));
}

TEST(LabLanShapes, AHostOnTwoNetworksIsSeenOnBoth) {
    LAB_REQUIRED();
    // Host 0 is on both bridges; host 1 only on the first, host 2 only on the second.
    Lab lab(3);
    lab.addNetwork({{0, "10.78.0.11/24"}, {2, "10.78.0.13/24"}});
    lab.unplugFirst(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B"), c(lab, 2, "C");
    EXPECT_TRUE(b.waitFor(listsAt(1, lab.ip(0)), 4s));
    EXPECT_TRUE(c.waitFor(listsAt(1, "10.78.0.11"), 4s));
    EXPECT_TRUE(a.waitFor([](const Event& e) {
        return e.view("event") == "users" && e.getInt("count") == 2;
    }, 4s));
}
