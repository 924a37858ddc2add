#include "net/presence.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "net/address_binding_file.h"
#include "net/peer_caps.h"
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

std::atomic<bool> g_usersChangedPending{false};

// Presence thread only: when each address was last answered, so a flood of
// probes never turns into a flood of replies.
bool probeReplyDue(const std::string& ip) {
    static std::map<std::string, int64_t> lastReply;
    const int64_t now = tickMs();
    if (lastReply.size() >= kMaxPeers * 4) lastReply.clear();  // forged sources: forget them all
    auto [it, fresh] = lastReply.try_emplace(ip, now);
    if (!fresh && now - it->second < kProbeReplyIntervalMs) return false;
    it->second = now;
    return true;
}

// Warns once per id that another address claims it: at the same time as
// its own, or while its silent owner's address still holds it. Any thread.
void warnOfImpostor(HelloResult result, const User& heard, const std::string& heldIp) {
    static std::mutex mu;
    static std::set<std::string> warned;
    {
        std::lock_guard lock(mu);
        if (warned.size() >= kMaxBindings) warned.clear();  // forged ids: forget them all
        if (!warned.insert(heard.cid).second) return;
    }
    if (result == HelloResult::Conflict)
        postToast("警告：" + heard.name + " 的身份同时出现在 " + heldIp + " 和 " + heard.ip +
                  "，消息仍只发往先出现的 " + heldIp);
    else
        postToast("警告：" + heard.ip + " 自称 " + heard.name + "，但此身份刚在 " + heldIp +
                  " 下线，暂不接受（如对方确实换了 IP，请手动添加该 IP）");
}

size_t onlineAt(const std::map<std::string, User>& table, const std::string& ip, int64_t now) {
    size_t n = 0;
    for (const auto& [cid, u] : table) n += u.ip == ip && isOnline(u, now);
    return n;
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
    // Last, so the members a copy of the original protocol reads stay as they were.
    w.add("caps", ownCapabilities());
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
    in.caps = parseCapabilities(m.view("caps"));
    return in;
}

HelloResult applyHello(std::map<std::string, User>& table, AddressBindings& bindings,
                       const User& user, int64_t now, bool handAdded, std::string* heldIp) {
    auto it = table.find(user.cid);
    if (it != table.end() && it->second.ip != user.ip && isOnline(it->second, now)) {
        if (heldIp) *heldIp = it->second.ip;
        return HelloResult::Conflict;
    }
    const AddressBinding* bound = bindings.holder(user.cid, now);
    if (bound && bound->ip != user.ip && !handAdded) {
        if (heldIp) *heldIp = bound->ip;
        return HelloResult::Held;
    }
    if (it == table.end()) {
        if (table.size() >= kMaxPeers) std::erase_if(table, [&](const auto& e) {
                return !isOnline(e.second, now);
            });
        if (table.size() >= kMaxPeers || onlineAt(table, user.ip, now) >= kMaxCidsPerAddress)
            return HelloResult::Refused;
        if (!bindings.bind(user.cid, user.ip, user.lastSeen, now)) return HelloResult::Refused;
        table.emplace(user.cid, user);
        return HelloResult::Changed;
    }
    if (!bindings.bind(user.cid, user.ip, user.lastSeen, now)) return HelloResult::Refused;
    User& old = it->second;
    bool changed =
        old.name != user.name || old.ip != user.ip || old.av != user.av || old.port != user.port;
    old = user;
    return changed ? HelloResult::Changed : HelloResult::Same;
}

void postUsersChanged() {
    if (!g_usersChangedPending.exchange(true)) postEvent({EventKind::UsersChanged, {}});
}

void usersChangedTaken() {
    g_usersChangedPending = false;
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

void warnOfForeignClaim(const std::string& cid, const std::string& name, const std::string& fromIp) {
    User heard;
    heard.cid = cid;
    heard.name = name;
    heard.ip = fromIp;
    std::string heldIp;
    HelloResult result = HelloResult::Conflict;
    {
        std::lock_guard lock(g_usersMu);
        const int64_t now = monoSeconds();
        if (auto it = g_users.find(cid); it != g_users.end() && isOnline(it->second, now)) {
            heldIp = it->second.ip;
        } else if (const AddressBinding* b = g_addressBindings.holder(cid, now)) {
            heldIp = b->ip;
            result = HelloResult::Held;
        }
    }
    if (heldIp.empty() || heldIp == fromIp) return;
    warnOfImpostor(result, heard, heldIp);
}

void handlePresenceDatagram(const std::string& bytes, const std::string& fromIp) {
    JsonMap m = parseJson(bytes);
    const std::string type = m.get("type");
    if (type != "hello") {
        if (DatagramHandler fn = datagramHandler(type)) fn(m, fromIp);
        return;
    }
    const int64_t now = monoSeconds();
    auto hello = parseHello(m, fromIp, now);
    if (!hello) return;
    if (hello->probe && !g_myName.get().empty() && probeReplyDue(fromIp))
        sendHelloTo(g_udpSock.load(), fromIp, buildHello(false));
    const bool handAdded =
        g_manualIps.update([&](const std::set<std::string>& s) { return s.count(fromIp) != 0; });
    HelloResult result;
    std::string heldIp;
    {
        std::lock_guard lock(g_usersMu);
        result = applyHello(g_users, g_addressBindings, hello->user, now, handAdded, &heldIp);
    }
    if (result == HelloResult::Changed || result == HelloResult::Same)
        notePeerCapabilities(hello->user.cid, hello->caps);
    if (result == HelloResult::Changed) postUsersChanged();
    if (result == HelloResult::Conflict || result == HelloResult::Held)
        warnOfImpostor(result, hello->user, heldIp);
}

namespace {

// Handles what one wake-up found: the datagram that woke the thread and those
// already waiting behind it, at most kPresenceBatch, so the hello stays due.
void handleWaiting(int sock, std::string& bytes, std::string& fromIp) {
    int handled = 0;
    do {
        noteDatagramHeard(fromIp);
        handlePresenceDatagram(bytes, fromIp);
    } while (++handled < kPresenceBatch && recvDatagram(sock, bytes, fromIp, kDatagramLimit, 0) > 0);
}

}  // namespace

void udpListener() {
    bool bound = false;
    const int sock = openUdp(kPresencePort, &bound);
    notePresenceStart(bound, errno);
    if (sock == kInvalidSock) return;
    // Room for a burst, so the hellos of real peers are not lost in a flood.
    setReceiveBuffer(sock, kPresenceReceiveBuffer);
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
        // Waits never run past the next hello, so it keeps its interval.
        const auto untilHello = [&](int64_t limit) {
            return static_cast<int>(
                std::clamp<int64_t>(lastHello + kHelloIntervalMs + 1 - tickMs(), 0, limit));
        };
        const int got =
            recvDatagram(sock, bytes, fromIp, kDatagramLimit, untilHello(kPresenceRecvTimeoutMs));
        if (got > 0) handleWaiting(sock, bytes, fromIp);
        saveAddressBindingsIfDue();
        // A socket that fails at once waits out the timeout instead of spinning.
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPresenceRecvTimeoutMs));
        // Among hundreds of peers a datagram arrives every few milliseconds;
        // resting after each batch lets them gather in the socket's buffer,
        // so the thread wakes a few times a second instead of once for each.
        // A lone datagram is still handled at once.
        if (got > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(untilHello(kPresenceRestMs)));
    }
}
