// Node command of the network diagnostics: {"cmd":"diag"} prints one diag event.
#include <string>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "net/diagnostics.h"

namespace {

// Flattens the report into one level of pairs, with lists spread over numbered keys. Two
// interfaces give "ifaces" 2, then "if0", "addr0" and so on, then "if1", "addr1". Each count comes
// before its entries, so a reader knows how many indices to expect.
JsonPairs diagPairs(const DiagReport& r) {
    JsonPairs out{{"ip", r.myIp},
                  {"udpBound", r.presence.bound ? "1" : "0"},
                  {"udpError", r.presence.bound ? "" : std::to_string(r.presence.error)},
                  {"udpUpSeconds", std::to_string(r.presenceUpSeconds)},
                  {"tcpPort", std::to_string(r.tcpPort)},
                  {"ifaces", std::to_string(r.interfaces.size())}};
    // Numbering starts at 0; with no interfaces the count is "0" and no numbered key follows.
    for (size_t k = 0; k < r.interfaces.size(); ++k) {
        const DiagInterface& i = r.interfaces[k];
        const std::string n = std::to_string(k);
        out.insert(out.end(), {{"if" + n, i.name},
                               {"addr" + n, i.address},
                               {"mask" + n, i.netmask},
                               {"brd" + n, i.broadcast},
                               {"out" + n, i.hellosOut ? "1" : "0"},
                               {"sent" + n, std::to_string(i.sent)},
                               {"heard" + n, std::to_string(i.heard)}});
    }
    out.push_back({"peers", std::to_string(r.peers.size())});
    // Peer keys carry their own prefix because the index restarts at 0: "peerIp0" and "addr0"
    // belong to different lists.
    for (size_t k = 0; k < r.peers.size(); ++k) {
        const DiagPeer& p = r.peers[k];
        const std::string n = std::to_string(k);
        out.insert(out.end(), {{"peerCid" + n, p.cid},
                               {"peerName" + n, p.name},
                               {"peerIp" + n, p.ip},
                               {"peerPort" + n, std::to_string(p.port)},
                               {"peerAge" + n, std::to_string(p.ageSeconds)},
                               {"peerTcp" + n, p.tcpAnswered ? "1" : "0"}});
    }
    out.push_back({"hints", std::to_string(r.hints.size())});
    // Each hint takes two keys, "hint0" for its code and "hintText0" for its wording.
    for (size_t k = 0; k < r.hints.size(); ++k) {
        out.push_back({"hint" + std::to_string(k), r.hints[k].code});
        out.push_back({"hintText" + std::to_string(k), r.hints[k].text});
    }
    out.push_back({"text", diagText(r)});
    return out;
}

}  // namespace

void registerDiagCommands() {
    // The event is printed from the callback that receives the finished report, so it comes when
    // runDiagnostics delivers one.
    registerPeerCommand("diag", [](const JsonMap&) {
        runDiagnostics([](const DiagReport& r) { emitEvent("diag", diagPairs(r)); });
    });
}
