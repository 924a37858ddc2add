/*
 * Reads the system's IPv4 interface list into NetInterface records and derives LAN facts from
 * them. listInterfaces takes the snapshot; lanInterfaces filters such a list without touching the
 * system, so it works on any list given to it. Addresses and masks are kept in host byte order,
 * which lets the subnet arithmetic use plain bit operations; conversion happens only where system
 * structures or text are read or written.
 */
#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>

namespace {

uint32_t hostOrder(const sockaddr* sa) {
    // A missing address or mask becomes 0, and isLanCandidate then rejects an address of 0.
    if (!sa || sa->sa_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}

bool isLanCandidate(const NetInterface& i) {
    return i.up && !i.loopback && i.canBroadcast && i.address != 0;
}

uint32_t network(const NetInterface& i) {
    return i.address & i.netmask;
}

}  // namespace

std::vector<NetInterface> listInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        NetInterface i;
        i.name = a->ifa_name ? a->ifa_name : "";
        i.address = hostOrder(a->ifa_addr);
        i.netmask = hostOrder(a->ifa_netmask);
        // IFF_UP only says the interface is enabled; IFF_RUNNING adds that it is operational,
        // which an unplugged cable usually is not.
        i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        i.loopback = a->ifa_flags & IFF_LOOPBACK;
        i.canBroadcast = a->ifa_flags & IFF_BROADCAST;
        out.push_back(std::move(i));
    }
    ::freeifaddrs(list);
    return out;
}

bool isVirtualInterface(const std::string& name) {
    static const char* const prefixes[] = {"docker", "br-",  "virbr",   "veth", "vnet",
                                           "lxcbr",  "lxdbr", "podman", "cni",  "flannel",
                                           "vmnet",  "vboxnet"};
    // rfind with position 0 matches only at the start of the name: "br-12ab" is virtual, "br0" is
    // not.
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* p) { return name.rfind(p, 0) == 0; });
}

std::vector<NetInterface> lanInterfaces(const std::vector<NetInterface>& all) {
    std::vector<NetInterface> real, virt;
    for (const NetInterface& i : all) {
        if (!isLanCandidate(i)) continue;
        (isVirtualInterface(i.name) ? virt : real).push_back(i);
    }
    std::vector<NetInterface> chosen = real.empty() ? virt : real;
    std::vector<NetInterface> out;
    for (const NetInterface& i : chosen) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const NetInterface& o) {
            return o.netmask == i.netmask && network(o) == network(i);
        });
        if (!seen) out.push_back(i);
    }
    return out;
}

uint32_t broadcastAddress(const NetInterface& i) {
    return network(i) | ~i.netmask;
}

std::string ipv4Text(uint32_t hostOrderAddr) {
    in_addr a{htonl(hostOrderAddr)};
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string subnetText(const NetInterface& i) {
    return ipv4Text(network(i)) + "/" + std::to_string(std::popcount(i.netmask));
}

bool inSubnet(const NetInterface& i, const std::string& ip) {
    in_addr a{};
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) & i.netmask) == network(i);
}
