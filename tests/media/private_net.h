// Tests that bind the fixed call ports run in a network stack of their own:
// the calling thread (and the threads it starts afterwards) leaves the
// machine's stack for a fresh one with only a loopback interface, so parallel
// tests and a running copy of the program never share a port with them.
// Sockets opened before entering stay in the machine's stack, out of reach.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

inline bool enterPrivateNetwork() {
    static thread_local bool entered = false;
    if (entered) return true;
    if (::unshare(CLONE_NEWNET) != 0) return false;
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    entered = up;
    return up;
}
