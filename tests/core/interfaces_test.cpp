/*
 * Checks how network interfaces are told apart, which of them count as the LAN, and the subnet
 * arithmetic done on their addresses. Nearly all cases use hand-made NetInterface values, so the
 * result does not depend on the machine; the last test alone reads the real list. Addresses are
 * 32-bit numbers in host byte order, turned into text for comparison.
 */
#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/local_ip.h"

namespace {

// inet_pton writes network byte order, and ntohl turns it into the host order the masks and
// comparisons work in. Text that does not parse leaves the address at 0.
uint32_t addr(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// The defaults describe an ordinary card that is up and can broadcast, so a case spells out only
// what differs.
NetInterface iface(const char* name, const char* address, const char* mask, bool up = true,
                   bool loopback = false, bool broadcast = true) {
    return {name, addr(address), addr(mask), up, loopback, broadcast};
}

// Joins name and address, so a case shows which interface was chosen as well as which of its
// addresses.
std::vector<std::string> names(const std::vector<NetInterface>& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.name + "=" + ipv4Text(i.address));
    return out;
}

}  // namespace

TEST(Interfaces, VirtualBridgesAreRecognisedByName) {
    for (const char* v : {"docker0", "br-3f2a9c", "virbr0", "veth8c1d2e", "vnet3", "lxcbr0"})
        EXPECT_TRUE(isVirtualInterface(v)) << v;
    // br0 is a user's own bridge on many servers: it is the LAN there.
    for (const char* real : {"eth0", "enp3s0", "wlp2s0", "wlan0", "br0", "bond0", "tun0"})
        EXPECT_FALSE(isVirtualInterface(real)) << real;
}

TEST(Interfaces, LanChoice) {
    struct Case {
        const char* what;
        std::vector<NetInterface> all;
        std::vector<std::string> lan;
    };
    const auto lo = iface("lo", "127.0.0.1", "255.0.0.0", true, true);
    const auto eth = iface("eth0", "192.168.3.27", "255.255.255.0");
    const auto wifi = iface("wlan0", "10.1.7.20", "255.255.0.0");
    const auto docker = iface("docker0", "172.17.0.1", "255.255.0.0");
    const Case cases[] = {
        {"loopback only", {lo}, {}},
        {"down and point-to-point ones are left out",
         {lo, iface("eth1", "10.0.0.2", "255.255.255.0", false),
          iface("tun0", "10.8.0.2", "255.255.255.0", true, false, false), eth},
         {"eth0=192.168.3.27"}},
        {"wired and Wi-Fi both", {lo, eth, wifi}, {"eth0=192.168.3.27", "wlan0=10.1.7.20"}},
        {"container bridge skipped beside a real one", {lo, docker, eth}, {"eth0=192.168.3.27"}},
        {"container bridge kept when nothing else is left", {lo, docker}, {"docker0=172.17.0.1"}},
        {"two cards on one subnet count once",
         {eth, iface("eth1", "192.168.3.40", "255.255.255.0")},
         {"eth0=192.168.3.27"}},
        {"a second address on the same subnet counts once",
         {eth, iface("eth0", "192.168.3.99", "255.255.255.0")},
         {"eth0=192.168.3.27"}},
        {"the same network with another mask is another subnet",
         {iface("eth0", "10.77.0.11", "255.255.255.0"), iface("eth1", "10.77.0.12", "255.255.0.0")},
         {"eth0=10.77.0.11", "eth1=10.77.0.12"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(lanInterfaces(c.all)), c.lan) << c.what;
}

TEST(Interfaces, BroadcastCoversTheWholeSubnet) {
    EXPECT_EQ(ipv4Text(broadcastAddress(iface("e", "192.168.3.27", "255.255.255.0"))),
              "192.168.3.255");
    EXPECT_EQ(ipv4Text(broadcastAddress(iface("e", "10.77.1.12", "255.255.0.0"))),
              "10.77.255.255");
    EXPECT_EQ(ipv4Text(broadcastAddress(iface("e", "192.168.2.9", "255.255.254.0"))),
              "192.168.3.255");
    EXPECT_EQ(subnetText(iface("e", "192.168.3.9", "255.255.254.0")), "192.168.2.0/23");
    EXPECT_TRUE(inSubnet(iface("e", "192.168.2.9", "255.255.254.0"), "192.168.3.200"));
    EXPECT_FALSE(inSubnet(iface("e", "192.168.2.9", "255.255.254.0"), "192.168.4.1"));
    // Text that is no address belongs to no subnet.
    EXPECT_FALSE(inSubnet(iface("e", "192.168.2.9", "255.255.254.0"), "not an address"));
}

TEST(Interfaces, OwnAddressFallbackTakesTheFirstLanInterface) {
    const auto lo = iface("lo", "127.0.0.1", "255.0.0.0", true, true);
    // docker0 stands before the real card, so taking the first non-loopback entry would give the
    // wrong answer.
    EXPECT_EQ(interfaceAddress({lo, iface("docker0", "172.17.0.1", "255.255.0.0"),
                                iface("enp3s0", "192.168.3.27", "255.255.255.0")}),
              "192.168.3.27");
    EXPECT_EQ(interfaceAddress({lo}), "");
}

TEST(Interfaces, ListingHasTheLoopbackInterface) {
    bool sawLoopback = false;
    for (const NetInterface& i : listInterfaces())
        if (i.loopback && i.address == addr("127.0.0.1")) sawLoopback = true;
    EXPECT_TRUE(sawLoopback);
}
