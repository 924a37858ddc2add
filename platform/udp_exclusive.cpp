/*
 * Binds a non-blocking UDP socket without setting any reuse option, so the bind itself shows
 * whether the port is free; the caller must close the returned descriptor.
 */
#include "platform/udp_exclusive.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket.h"

int openUdpExclusive(int port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return kInvalidSock;
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(static_cast<uint16_t>(port));
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
        ::close(s);
        return kInvalidSock;
    }
    return s;
}
