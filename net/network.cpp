#include "net/network.h"

#include <thread>

#include "core/registries.h"
#include "net/address_binding_file.h"
#include "net/presence.h"
#include "net/receive.h"
#include "net/receive_gate.h"
#include "platform/socket.h"

namespace {

constexpr int kFirstTcpPort = 38766;
constexpr int kLastTcpPort = 38785;

void handleAdmitted(int sock, const std::string& header, std::string rest, const std::string&) {
    SockReader reader(sock, std::move(rest));
    dispatchHeader(header, reader);
}

}  // namespace

void startNetwork() {
    static bool started = false;
    if (started) return;
    started = true;
    // Every idle connection holds a descriptor until its header arrives.
    raiseOpenFileLimit();
    for (int port = kFirstTcpPort; port <= kLastTcpPort; ++port) {
        int sock = listenTcp(port);
        if (sock == kInvalidSock) continue;
        g_tcpPort = port;
        // Lives as long as the process.
        static auto* gate = new ReceiveGate(GateLimits{}, handleAdmitted);
        gate->start(sock);
        break;
    }
    loadAddressBindings();
    // The presence thread, one per process, is abandoned at exit: it holds
    // no file open but the bindings' own, which is replaced whole by rename.
    std::thread(udpListener).detach();
}
