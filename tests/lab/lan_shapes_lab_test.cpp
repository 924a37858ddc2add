// Presence on networks shaped like real ones: no default route, a machine on
// two networks, a /16.
#include <gtest/gtest.h>

#include <map>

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

TEST(LabLanShapes, AContainerBridgeIsNoLanUnlessNothingElseIsLeft) {
    LAB_REQUIRED();
    Lab lab(2, {.defaultRoute = false});
    // A container bridge as docker makes one (a veth pair keeps it up).
    for (int host : {0, 1})
        ASSERT_EQ(lab.run(host, "ip link add docker0 type veth peer name vethd0 && "
                                "ip addr add 172.17.0.1/16 brd + dev docker0 && "
                                "ip link set vethd0 up && ip link set docker0 up"),
                  0);
    lab.unplugFirst(1);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    EXPECT_EQ(readyIp(a), lab.ip(0));
    // With the cable pulled the bridge is all there is.
    EXPECT_EQ(readyIp(b), "172.17.0.1");
    const size_t mark = a.eventCount();
    a.send({{"cmd", "diag"}});
    auto d = a.waitForEvent("diag", 10s, mark);
    ASSERT_TRUE(d);
    std::map<std::string, std::string> out;
    for (int64_t k = 0; k < d->getInt("ifaces"); ++k)
        out[d->get("if" + std::to_string(k))] = d->get("out" + std::to_string(k));
    EXPECT_EQ(out["eth0"], "1");
    EXPECT_EQ(out["docker0"], "0");
}
