#include "net/receive.h"

#include <mutex>

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "groups/group_bounds.h"
#include "groups/group_record.h"
#include "net/chat_header.h"
#include "net/sender_check.h"
#include "net/text_budget.h"

namespace {

std::mutex g_tcpHandlersMu;
std::map<std::string, TcpHandler>& tcpHandlers() {
    static std::map<std::string, TcpHandler> table = {
        {"chat",
         [](const JsonMap& h, SockReader& r) {
             if (auto msg = receiveChat(h, r)) postEvent({EventKind::NewMessage, std::move(msg)});
         }},
    };
    return table;
}

// Adopts a group this receiver belongs to from a message's snapshot.
void adoptGroupFromSnapshot(const std::string& gid, const JsonMap& h, const std::string& from) {
    if (gid.empty() || h.view(msgFieldKey(MsgField::GroupMembers)).empty()) return;
    Group g = groupFromJson(parseJson(buildJson(snapshotGroupRecord(gid, h))));
    bool adopted = false;
    std::string refused;
    {
        std::lock_guard lock(g_groupsMu);
        if (!g_groups.count(g.gid) && groupHasMember(g, g_myCid)) {
            refused = groupStoreRefusal(g_groups, g);
            if (refused.empty()) adopted = g_groups.emplace(g.gid, std::move(g)).second;
        }
    }
    if (!refused.empty()) logGroupDropped(gid, from, refused);
    if (!adopted) return;
    saveGroups();  // else the group is gone after a restart
    postEvent({EventKind::GroupsChanged, std::unique_ptr<GroupNotice>()});
}

}  // namespace

void setTcpHandler(const std::string& type, TcpHandler fn) {
    std::lock_guard lock(g_tcpHandlersMu);
    if (fn)
        tcpHandlers()[type] = std::move(fn);
    else
        tcpHandlers().erase(type);
}

void dispatchHeader(const std::string& line, SockReader& reader) {
    JsonMap h = parseJson(line);
    TcpHandler fn;
    {
        std::lock_guard lock(g_tcpHandlersMu);
        auto it = tcpHandlers().find(h.get("type"));
        if (it == tcpHandlers().end()) return;  // unknown, or a feature not built yet
        fn = it->second;
    }
    fn(h, reader);
}

void handleTcpClient(int sock) {
    setSockTimeouts(sock, kSocketTimeoutMs);
    SockReader reader(sock);
    std::string line;
    if (reader.readLine(line)) dispatchHeader(line, reader);
    closeSock(sock);
}

std::unique_ptr<Msg> receiveChat(const JsonMap& h, SockReader& reader) {
    auto msg = std::make_unique<Msg>(msgFromChatHeader(h));
    const std::string from = peerAddress(reader.sock());
    const std::string scope = h.get("scope");
    const std::string to = toWide(h.view("to"));
    // In any scope: a message in another peer's name, from an address other
    // than the one that peer holds, is forged (and adopts no group either).
    if (!senderMayClaim(msg->cid, from)) return nullptr;
    if (scope == "private") {
        // The sender's id names the conversation, so it must name a private one.
        if (to != g_myCid || !isPrivateConv(msg->cid)) return nullptr;
        msg->conv = msg->cid;
    } else if (scope == "group") {
        msg->conv = groupConv(to);
        adoptGroupFromSnapshot(to, h, from);
    } else {
        msg->conv = kPublicConv;
    }
    // Checked before the body so a message that is dropped anyway stores no file.
    if (msg->cid.empty() || msg->cid == g_myCid) return nullptr;
    const int64_t textBytes = static_cast<int64_t>(msg->text.size() + msg->quoteText.size());
    if (!admitText(from, textBytes)) return nullptr;
    if (msg->kind.hasFile() && msg->fileSize >= 0) {
        msg->filePath = receiveFileBody(reader, msg->fileName, msg->fileSize);
        if (msg->filePath.empty()) return nullptr;
    }
    return msg;
}
