/*
 * Finds public groups over UDP and asks to join them over a stream connection. searchGroups
 * empties the found list and sends one datagram per target; a node receiving it in
 * answerGroupSearch replies with one datagram per matching public group. collectGroupResult
 * filters those replies into the found list, and requestJoin later uses the address and port kept
 * with the entry.
 */
#include "groups/events/group_search.h"

#include <mutex>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "groups/group_record.h"
#include "net/presence.h"
#include "platform/interfaces.h"
#include "platform/socket.h"

namespace {

constexpr int kDefaultTcpPort = 38766;

}  // namespace

std::vector<std::string> searchTargets(std::vector<std::string> broadcasts,
                                       const std::set<std::string>& manualIps) {
    std::vector<std::string> targets = std::move(broadcasts);
    for (const std::string& ip : manualIps)
        if (isDottedIpv4(ip)) targets.push_back(ip);
    return targets;
}

std::string searchDatagram(const std::string& text) {
    return buildJson({{"type", "group_search"}, {"cid", g_myCid}, {"query", text}});
}

bool groupMatchesQuery(const Group& g, const std::string& query) {
    return g.groupId == query || lowerW(g.name).find(query) != std::string::npos;
}

// toCid lets the asker recognise its own answers, and fromPort tells it where to send a join
// request.
std::string searchAnswer(const Group& g, const std::string& toCid, int tcpPort) {
    return groupToJson(g, GroupAction::Result, "",
                       {{"toCid", toCid}, {"fromPort", std::to_string(tcpPort)}});
}

int wirePort(const JsonMap& m, const std::string& key) {
    const int64_t port = m.getInt(key);
    // Checked at 64 bits before the cast: 4295006062 would narrow to 38766, but gives 0 here.
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}

void searchGroups(const std::string& text) {
    const int sock = g_udpSock.load();
    const bool searched = utf16Length(text) >= 2 && sock != kInvalidSock;
    // Opened even when nothing is sent, so shortening the text to one character also clears the
    // earlier results.
    openFoundList(text, searched, tickMs());
    foundGroupsChangedNow();
    if (!searched) return;
    const std::string datagram = searchDatagram(text);
    const std::vector<std::string> broadcasts =
        lanHelloTargets(g_myIp.get(), lanInterfaces(listInterfaces()));
    for (const std::string& ip : searchTargets(broadcasts, g_manualIps.get()))
        sendDatagram(sock, ip, kPresencePort, datagram);
}

void answerGroupSearch(const JsonMap& m, const std::string& fromIp) {
    const std::string from = toWide(m.view("cid"));
    if (from == g_myCid) return;
    const std::string q = lowerW(toWide(m.view("query")));
    // An empty query is found in every name and would send back every public group.
    if (q.empty()) return;
    std::vector<Group> groups;
    {
        // Matches are sent from copies, so the groups lock is not held during network calls.
        std::lock_guard lock(g_groupsMu);
        for (const auto& [gid, g] : g_groups)
            if (g.isPublic) groups.push_back(g);
    }
    const int sock = g_udpSock.load();
    for (const Group& g : groups)
        if (groupMatchesQuery(g, q))
            sendDatagram(sock, fromIp, kPresencePort, searchAnswer(g, from, g_tcpPort));
}

void collectGroupResult(const JsonMap& m, const std::string& fromIp) {
    if (toWide(m.view("toCid")) != g_myCid || !answersWanted(tickMs())) return;
    Group g = groupFromJson(m);
    if (g.gid.empty() || groupHasMember(g, g_myCid)) return;
    {
        std::lock_guard lock(g_groupsMu);
        // A group stored here is skipped even if the answer's member list lacks this user.
        if (g_groups.count(g.gid)) return;
    }
    // Widgets live on the window thread: the repaint goes there.
    if (takeFoundGroup({std::move(g), fromIp, wirePort(m, "fromPort")}, tickMs()))
        foundGroupsChangedSoon();
}

void joinFoundGroup(const FoundGroup& found) {
    const Group& g = found.group;
    if (!g_ui.askQuestion("加入公开群「" + g.name + "」（群ID " + g.groupId + "，" +
                          std::to_string(g.members.size()) + " 人）？"))
        return;
    requestJoin(found);
}

void requestJoin(const FoundGroup& found) {
    const std::string line = groupToJson(found.group, GroupAction::JoinRequest, g_myCid,
                                         {{"joinerName", g_myName.get()}}) +
                             "\n";
    // Noted before the thread starts, so the note is in place before any reply to this request can
    // arrive.
    noteJoinRequest(found.group.gid);
    // One per click of the user's, ending with its connect's time limit;
    // abandoned at exit, as a join asked for is only asked again later.
    std::thread([found, line] {
        // Port 0 means the answer carried no usable fromPort, so the default is tried.
        const int sock = connectTo(found.ip, found.port > 0 ? found.port : kDefaultTcpPort);
        const bool sent = sock != kInvalidSock && sendAllSock(sock, line);
        if (sock != kInvalidSock) closeSock(sock);
        // Success means only that the line was sent; whether the member accepts it is not known
        // here.
        postToast(sent ? "已申请加入「" + found.group.name + "」，等待群成员确认…"
                       : "对方已离线，加入失败");
    }).detach();
}
