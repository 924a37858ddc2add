#pragma once

#include <string>
#include <vector>

#include "platform/interfaces.h"

// The own IPv4 address on the interface that leads outside; never empty.
// Connecting a UDP socket only picks a route: nothing is sent. Without a
// route (an isolated switch, a direct cable) the first LAN interface's
// address; then the host name's, unless it is a loopback one (Debian maps
// the host name to 127.0.1.1); then 127.0.0.1.
std::string localIp();
// The address the fallback takes from these interfaces; empty when none fits.
std::string interfaceAddress(const std::vector<NetInterface>& all);
