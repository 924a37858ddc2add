// Network diagnostics: why this copy does or does not see the others. A
// snapshot of the interfaces, the presence and TCP ports, the presence
// traffic of the last minute and the peers heard, with plain hints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/entities.h"
#include "net/presence_stats.h"
#include "platform/interfaces.h"

// An interface is called silent when presence has run this long without a
// peer heard on it.
inline constexpr int64_t kSilentInterfaceSeconds = 60;
// Own broadcasts come back within milliseconds; none after this long means
// something drops what arrives on the presence port.
inline constexpr int64_t kEchoGraceMs = 3000;

struct DiagInterface {
    std::string name, address, netmask, broadcast;
    bool hellosOut = false;  // presence announces itself on it
    int sent = 0;            // presence datagrams sent in the last minute
    int heard = 0;           // from other machines, in the last minute
};

struct DiagPeer {
    std::string cid, name, ip;
    int port = 0;
    int64_t ageSeconds = 0;  // since its last hello
    bool tcpAnswered = false;
};

struct DiagHint {
    std::string code;  // udp_unbound, udp_blocked, tcp_unbound, iface_silent, peer_tcp_blocked
    std::string text;
};

struct DiagReport {
    std::string myIp;
    PresenceBindState presence;
    int64_t presenceUpSeconds = 0;
    bool ownEchoMissing = false;  // hellos left long enough ago and nothing at all came in
    int tcpPort = 0;
    std::vector<DiagInterface> interfaces;
    std::vector<DiagPeer> peers;
    std::vector<DiagHint> hints;
};

// The per-interface figures: which interfaces presence uses (`lan`, and the
// one holding `myIp`, where the limited broadcast leaves) and the traffic of
// the last minute, sent datagrams by target, heard ones by source subnet.
// Datagrams from the machine's own addresses (its broadcasts coming back)
// count for no interface.
std::vector<DiagInterface> diagInterfaces(const std::vector<NetInterface>& all,
                                          const std::vector<NetInterface>& lan,
                                          const std::string& myIp,
                                          const std::vector<PresenceTraffic>& traffic);
// Whether hellos left more than kEchoGraceMs before `nowMs` and nothing came in.
bool ownEchoMissing(const std::vector<PresenceTraffic>& traffic,
                    const std::vector<NetInterface>& all, int64_t nowMs);
std::vector<DiagHint> diagHints(const DiagReport& r);
// The report as the diagnostics window shows it.
std::string diagText(const DiagReport& r);

// Worker threads only: gathers everything, probing each heard peer's TCP port
// (all at once, each within the connect limit).
DiagReport collectDiagnostics();
// Collects on a worker and hands the report to `done` on the window thread.
void runDiagnostics(std::function<void(const DiagReport&)> done);
