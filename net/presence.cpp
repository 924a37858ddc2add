#include "net/presence.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "net/presence_stats.h"
#include "platform/local_ip.h"
#include "platform/socket.h"

namespace {

std::mutex g_datagramMu;
std::map<std::string, DatagramHandler>& datagramHandlers() {
    static std::map<std::string, DatagramHandler> table;
    return table;
}

DatagramHandler datagramHandler(const std::string& type) {
    std::lock_guard lock(g_datagramMu);
    auto it = datagramHandlers().find(type);
    return it == datagramHandlers().end() ? nullptr : it->second;
}

void sendHelloTo(int sock, const std::string& ip, const std::string& hello) {
    if (sendDatagram(sock, ip, kPresencePort, hello)) noteDatagramSent(ip);
}

}  // namespace

std::string buildHello(bool probe) {
    JsonWriter w;
    w.add("type", "hello")
        .add("cid", toUtf8(g_myCid))
        .add("name", toUtf8(g_myName.get()))
        .add("av", g_hasAvatar ? g_myAvVer.load() : int64_t{0})
        .add("port", g_tcpPort.load());
    if (probe) w.add("probe", "1");
    return std::move(w).finish();
}

std::vector<std::string> helloTargets(const std::string& myIp) {
    std::vector<std::string> out{"255.255.255.255"};
    size_t dot = myIp.rfind('.');
    if (dot != std::string::npos) out.push_back(myIp.substr(0, dot + 1) + "255");
    return out;
}

std::vector<std::string> lanHelloTargets(const std::string& myIp,
                                         const std::vector<NetInterface>& lan) {
    std::vector<std::string> out = helloTargets(myIp);
    for (const NetInterface& i : lan) {
        std::string brd = ipv4Text(broadcastAddress(i));
        if (std::find(out.begin(), out.end(), brd) == out.end()) out.push_back(std::move(brd));
    }
    return out;
}

std::optional<HelloIn> parseHello(const JsonMap& m, const std::string& fromIp, int64_t now) {
    HelloIn in;
    in.user.cid = toWide(m.view("cid"));
    if (in.user.cid.empty() || in.user.cid == g_myCid) return std::nullopt;
    in.user.name = toWide(m.view("name"));
    in.user.ip = fromIp;
    const int64_t port = m.getInt("port");
    in.user.port = port > 65535 ? 0 : static_cast<int32_t>(port);
    in.user.av = m.getInt("av");
    in.user.lastSeen = now;
    if (in.user.name.empty() || in.user.port <= 0) return std::nullopt;
    in.probe = m.view("probe") == "1";
    return in;
}

bool applyHello(std::map<std::string, User>& table, const User& user) {
    auto [it, inserted] = table.try_emplace(user.cid, user);
    if (inserted) return true;
    User& old = it->second;
    bool changed =
        old.name != user.name || old.ip != user.ip || old.av != user.av || old.port != user.port;
    old = user;
    return changed;
}

void setDatagramHandler(const std::string& type, DatagramHandler fn) {
    std::lock_guard lock(g_datagramMu);
    datagramHandlers()[type] = fn;
}

void broadcastHello() {
    const int sock = g_udpSock.load();
    if (sock == kInvalidSock || g_myName.get().empty()) return;
    const std::string hello = buildHello(false);
    for (const std::string& ip : lanHelloTargets(g_myIp.get(), lanInterfaces(listInterfaces())))
        sendHelloTo(sock, ip, hello);
    const std::set<std::string> manual = g_manualIps.get();
    if (manual.empty()) return;
    const std::string probe = buildHello(true);
    for (const std::string& ip : manual)
        if (isDottedIpv4(ip)) sendHelloTo(sock, ip, probe);
}

void handlePresenceDatagram(const std::string& bytes, const std::string& fromIp) {
    JsonMap m = parseJson(bytes);
    const std::string type = m.get("type");
    if (type != "hello") {
        if (DatagramHandler fn = datagramHandler(type)) fn(m, fromIp);
        return;
    }
    auto hello = parseHello(m, fromIp, nowSeconds());
    if (!hello) return;
    if (hello->probe && !g_myName.get().empty())
        sendHelloTo(g_udpSock.load(), fromIp, buildHello(false));
    bool changed;
    {
        std::lock_guard lock(g_usersMu);
        changed = applyHello(g_users, hello->user);
    }
    if (changed) postEvent({EventKind::UsersChanged, {}});
}

void udpListener() {
    bool bound = false;
    const int sock = openUdp(kPresencePort, &bound);
    notePresenceStart(bound, errno);
    if (sock == kInvalidSock) return;
    g_udpSock = sock;
    int64_t lastHello = tickMs() - kHelloIntervalMs - 1;  // the first pass sends at once
    std::string bytes, fromIp;
    while (g_running) {
        const int64_t now = tickMs();
        if (now - lastHello > kHelloIntervalMs) {
            g_myIp.set(localIp());
            broadcastHello();
            lastHello = now;
        }
        const int got = recvDatagram(sock, bytes, fromIp, kDatagramLimit, kPresenceRecvTimeoutMs);
        if (got > 0) {
            noteDatagramHeard(fromIp);
            handlePresenceDatagram(bytes, fromIp);
        }
        // A socket that fails at once waits out the timeout instead of spinning.
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPresenceRecvTimeoutMs));
    }
}
