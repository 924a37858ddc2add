// The machine's IPv4 interfaces and which of them make up "the LAN": where
// presence is announced and which address the profile shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NetInterface {
    std::string name;
    uint32_t address = 0;  // host byte order
    uint32_t netmask = 0;
    bool up = false;
    bool loopback = false;
    bool canBroadcast = false;
};

// Every IPv4 address of every interface, in the system's order (an interface
// with two addresses appears twice).
std::vector<NetInterface> listInterfaces();

// Container, virtual-machine and tunnel bridges (docker0, br-…, virbr0,
// veth…, …): a user does not mean them by "my LAN".
bool isVirtualInterface(const std::string& name);

// The interfaces presence speaks on: up, not loopback, able to broadcast;
// virtual ones only when nothing else is left. Each subnet once (the first
// address on it), so no peer hears this machine from two addresses.
std::vector<NetInterface> lanInterfaces(const std::vector<NetInterface>& all);

uint32_t broadcastAddress(const NetInterface& i);
// Network address and mask as "a.b.c.d/n".
std::string subnetText(const NetInterface& i);
std::string ipv4Text(uint32_t hostOrder);
// Whether `ip` (dotted text) lies in the interface's subnet.
bool inSubnet(const NetInterface& i, const std::string& ip);
