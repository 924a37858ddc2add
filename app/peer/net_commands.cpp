// Node commands and events of the network side.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "core/events.h"
#include "core/msg_fields.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "net/manual_peers.h"
#include "net/recipients.h"

namespace {

JsonPairs peerPairs(const std::vector<User>& peers) {
    JsonPairs out{{"count", std::to_string(peers.size())}};
    std::string cids;
    for (size_t i = 0; i < peers.size(); ++i) {
        const User& u = peers[i];
        const std::string n = std::to_string(i);
        cids += (i ? "," : "") + u.cid;
        out.insert(out.end(), {{"cid" + n, u.cid},
                               {"name" + n, u.name},
                               {"ip" + n, u.ip},
                               {"port" + n, std::to_string(u.port)},
                               {"av" + n, std::to_string(u.av)}});
    }
    out.insert(out.begin() + 1, {"cids", cids});
    return out;
}

// The "message" event: every field a received message has.
constexpr MsgField kMessageEventFields[] = {
    MsgField::Cid,        MsgField::Name,       MsgField::Kind,        MsgField::Text,
    MsgField::FilePath,   MsgField::FileName,   MsgField::FileSize,    MsgField::QuoteName,
    MsgField::QuoteText,  MsgField::Time,       MsgField::Mid,         MsgField::QuoteId,
    MsgField::Conv,       MsgField::GroupName,  MsgField::GroupOwner,  MsgField::GroupAnnounce,
    MsgField::GroupId,    MsgField::GroupAllow, MsgField::GroupPublic, MsgField::GroupMembers,
    MsgField::GroupNames, MsgField::Av};

// Prints each event, then lets the program's own handler run.
void wrapEventHandlers() {
    auto& h = g_eventHandlers;
    h.newMessage = [prev = h.newMessage](std::unique_ptr<Msg> m) {
        emitEvent("message", msgFieldPairs(*m, kMessageEventFields));
        if (prev) prev(std::move(m));
    };
    h.progress = [prev = h.progress](std::unique_ptr<ProgressEvent> p) {
        emitEvent("progress", {{"key", p->key},
                               {"label", p->label},
                               {"percent", std::to_string(p->percent)},
                               {"active", p->active ? "1" : "0"}});
        if (prev) prev(std::move(p));
    };
}

// The fields a users event shows.
bool samePrinted(const std::vector<User>& a, const std::vector<User>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const User& x, const User& y) {
        return x.cid == y.cid && x.name == y.name && x.ip == y.ip && x.port == y.port &&
               x.av == y.av;
    });
}

// Prints the online list whenever it changes, whether a hello changed it or a
// peer fell silent: the users panel repaints after both. The panel repaints
// every second, so the list is compared field by field and encoded only
// when it differs.
void printUsersOnChange() {
    auto last = std::make_shared<std::vector<User>>();
    g_ui.repaintUsers = [prev = g_ui.repaintUsers, last] {
        prev();
        std::vector<User> now = currentPeers();
        if (samePrinted(now, *last)) return;
        emitEvent("users", peerPairs(now));
        *last = std::move(now);
    };
}

}  // namespace

void installNetHooks() {
    wrapEventHandlers();
    printUsersOnChange();
}

void registerNetCommands() {
    registerPeerCommand("cancel", [](const JsonMap&) { g_cancelSend = true; });
    registerPeerCommand("addip", [](const JsonMap& cmd) { addManualIp(cmd.get("ip")); });
    registerPeerCommand("scan", [](const JsonMap&) { scanAllSubnets(); });
    registerPeerCommand("refresh", [](const JsonMap&) { refreshPresence(); });
    registerPeerCommand("peers",
                        [](const JsonMap&) { emitEvent("peers", peerPairs(currentPeers())); });
}
