#pragma once

#include <string>

// The own IPv4 address on the interface that leads outside; never empty.
// Connecting a UDP socket only picks a route: nothing is sent.
std::string localIp();
