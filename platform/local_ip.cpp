/*
 * Finds the IPv4 address to show as this machine's own by trying sources in order of how well they
 * reflect real traffic: the kernel's route choice, the LAN interface list, then the host name.
 * Each helper reports failure as an empty string, which is what lets localIp move on to the next
 * one.
 */
#include "platform/local_ip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

std::string routedAddress() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    inet_pton(AF_INET, "198.51.100.1", &to.sin_addr);  // any non-private address works
    std::string out;
    // Connecting makes the kernel pick a route and bind the matching source address, which
    // getsockname then reads back. It fails when no route exists, leaving `out` empty.
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&me), &len) == 0) {
            char buf[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &me.sin_addr, buf, sizeof buf);
            if (std::strcmp(buf, "0.0.0.0") != 0) out = buf;
        }
    }
    ::close(s);
    return out;
}

std::string hostAddress() {
    char host[257] = {};
    // The array has one byte more than the length passed, so the name stays terminated even if it
    // fills all 256.
    if (::gethostname(host, 256) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps getaddrinfo from listing the same address once for each
    // type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0) return {};
    std::string out;
    for (addrinfo* a = res; a && out.empty(); a = a->ai_next) {
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, buf, sizeof buf);
        if (std::strncmp(buf, "127.", 4) != 0) out = buf;
    }
    freeaddrinfo(res);
    return out;
}

}  // namespace

// Takes the first entry after filtering, so the system's interface order decides between several
// LANs.
std::string interfaceAddress(const std::vector<NetInterface>& all) {
    const std::vector<NetInterface> lan = lanInterfaces(all);
    return lan.empty() ? std::string() : ipv4Text(lan.front().address);
}

std::string localIp() {
    std::string ip = routedAddress();
    if (ip.empty()) ip = interfaceAddress(listInterfaces());
    if (ip.empty()) ip = hostAddress();
    return ip.empty() ? "127.0.0.1" : ip;
}
