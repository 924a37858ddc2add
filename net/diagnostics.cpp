/*
 * Collects a snapshot of the network state, derives hints from it and formats it as text.
 * collectDiagnostics reads the interfaces, presence traffic and user table, probes the peers over
 * TCP and calls diagHints last, since the hints depend on the other fields. runDiagnostics does
 * this on a thread of its own and passes the report to the window thread. The functions that
 * compute figures, hints and text work on their arguments alone, so they can be called with
 * made-up data.
 */
#include "net/diagnostics.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "net/presence.h"
#include "platform/socket.h"

namespace {

constexpr const char* kTcpRange = "38766–38785";
constexpr size_t kProbesAtOnce = 64;

bool isOwnAddress(const std::vector<NetInterface>& all, const std::string& ip) {
    return std::any_of(all.begin(), all.end(),
                       [&](const NetInterface& i) { return ipv4Text(i.address) == ip; });
}

// Which interface a datagram to `target` leaves on: the one whose broadcast
// or subnet it is, else the one holding the own address (the route's).
int sentVia(const std::vector<NetInterface>& all, const std::string& myIp,
            const std::string& target) {
    for (size_t k = 0; k < all.size(); ++k)
        if (!all[k].loopback && ipv4Text(broadcastAddress(all[k])) == target)
            return static_cast<int>(k);
    for (size_t k = 0; k < all.size(); ++k)
        if (inSubnet(all[k], target)) return static_cast<int>(k);
    for (size_t k = 0; k < all.size(); ++k)
        if (ipv4Text(all[k].address) == myIp) return static_cast<int>(k);
    return -1;
}

// Gives -1 for the machine's own datagrams and for senders outside the local subnets, so neither
// counts as a peer heard on an interface.
int heardVia(const std::vector<NetInterface>& all, const std::string& from) {
    if (isOwnAddress(all, from)) return -1;
    for (size_t k = 0; k < all.size(); ++k)
        if (inSubnet(all[k], from)) return static_cast<int>(k);
    return -1;
}

std::string errorText(int error) {
    // Error 0 is kept from the lookup, which would describe it as success; a code the library does
    // not know yields null and gets the same fallback text.
    const char* d = error ? strerrordesc_np(error) : nullptr;
    return d ? d : "unknown error";
}

bool tcpAnswers(const std::string& ip, int port) {
    const int s = connectTo(ip, port);
    if (s == kInvalidSock) return false;
    closeSock(s);
    return true;
}

void probePeers(std::vector<DiagPeer>& peers) {
    // Works in batches, joining one before starting the next, so at most kProbesAtOnce threads
    // exist: 150 peers run as 64, 64 and 22. Each thread writes only its own element, and the
    // vector must not be resized while they run.
    for (size_t start = 0; start < peers.size(); start += kProbesAtOnce) {
        std::vector<std::thread> probes;
        for (size_t k = start; k < std::min(peers.size(), start + kProbesAtOnce); ++k)
            probes.emplace_back([&p = peers[k]] { p.tcpAnswered = tcpAnswers(p.ip, p.port); });
        for (auto& t : probes) t.join();
    }
}

}  // namespace

std::vector<DiagInterface> diagInterfaces(const std::vector<NetInterface>& all,
                                          const std::vector<NetInterface>& lan,
                                          const std::string& myIp,
                                          const std::vector<PresenceTraffic>& traffic) {
    std::vector<DiagInterface> out;
    for (const NetInterface& i : all) {
        DiagInterface d;
        d.name = i.name;
        d.address = ipv4Text(i.address);
        d.netmask = ipv4Text(i.netmask);
        d.broadcast = i.loopback || !i.canBroadcast ? "" : ipv4Text(broadcastAddress(i));
        // Name and address are compared together, as one interface name can carry several
        // addresses.
        d.hellosOut = d.address == myIp ||
                      std::any_of(lan.begin(), lan.end(), [&](const NetInterface& l) {
                          return l.name == i.name && l.address == i.address;
                      });
        out.push_back(std::move(d));
    }
    for (const PresenceTraffic& t : traffic) {
        // The entries of out stand in the same order as those of all, with none skipped, so an
        // index found in all is valid in out. Keep the loop above free of skips.
        const int k = t.sent ? sentVia(all, myIp, t.ip) : heardVia(all, t.ip);
        if (k < 0) continue;
        ++(t.sent ? out[k].sent : out[k].heard);
    }
    return out;
}

bool ownEchoMissing(const std::vector<PresenceTraffic>& traffic,
                    const std::vector<NetInterface>& all, int64_t nowMs) {
    // Needs one broadcast older than the grace time. Sent at 10000 ms, it does not count at 13000
    // but does at 13001. With no traffic the answer is false.
    bool sentLongAgo = false;
    for (const PresenceTraffic& t : traffic) {
        // Any received datagram settles it, whoever sent it, because it proves that the port gets
        // data.
        if (!t.sent) return false;
        // Only a broadcast comes back by itself; a probe to a far address need not.
        const bool broadcast = t.ip == "255.255.255.255" ||
                               std::any_of(all.begin(), all.end(), [&](const NetInterface& i) {
                                   return ipv4Text(broadcastAddress(i)) == t.ip;
                               });
        if (broadcast && nowMs - t.atMs > kEchoGraceMs) sentLongAgo = true;
    }
    return sentLongAgo;
}

std::vector<DiagHint> diagHints(const DiagReport& r) {
    std::vector<DiagHint> out;
    if (r.presence.started && !r.presence.bound)
        out.push_back({"udp_unbound", "UDP 38765 端口没能打开（" + errorText(r.presence.error) +
                                          "）：本机收不到任何在线消息"});
    else if (r.ownEchoMissing)
        out.push_back({"udp_blocked",
                       "UDP 38765 的数据到不了本机（连自己的广播也收不到）：请检查防火墙"});
    if (r.tcpPort <= 0)
        out.push_back({"tcp_unbound",
                       std::string("TCP ") + kTcpRange + " 全被占用：本机收不到消息和文件"});
    // With the port unbound or blocked, silence on an interface already has its explanation, so
    // the per-interface hints are held back.
    const bool udpFine = r.presence.bound && !r.ownEchoMissing;
    // The traffic figures cover the last minute, so a shorter run would report interfaces that
    // have not had a full minute to hear someone.
    if (udpFine && r.presenceUpSeconds >= kSilentInterfaceSeconds)
        for (const DiagInterface& i : r.interfaces)
            if (i.hellosOut && i.heard == 0)
                out.push_back({"iface_silent", "网卡 " + i.name + " 上 " +
                                                   std::to_string(kSilentInterfaceSeconds) +
                                                   " 秒内没有听到任何用户"});
    for (const DiagPeer& p : r.peers)
        if (!p.tcpAnswered)
            out.push_back({"peer_tcp_blocked", "用户 " + p.ip +
                                                   " 能听到，但它的 TCP 端口不应答：对方的防火墙挡住了 TCP " +
                                                   kTcpRange});
    return out;
}

// Formats what the report already holds and computes no hints itself, so r.hints must be filled
// beforehand.
std::string diagText(const DiagReport& r) {
    std::string t = "本机地址：" + r.myIp + "\n";
    t += "在线端口 UDP 38765：";
    if (!r.presence.started)
        t += "尚未启动\n";
    else if (r.presence.bound)
        t += "已打开，已运行 " + std::to_string(r.presenceUpSeconds) + " 秒\n";
    else
        t += "没能打开（" + errorText(r.presence.error) + "）\n";
    t += r.tcpPort > 0 ? "消息端口 TCP " + std::to_string(r.tcpPort) + "\n"
                       : std::string("消息端口：TCP ") + kTcpRange + " 全被占用\n";
    t += "\n网卡（近 1 分钟的在线消息）：\n";
    for (const DiagInterface& i : r.interfaces) {
        t += "  " + i.name + "  " + i.address + "  掩码 " + i.netmask;
        if (!i.broadcast.empty()) t += "  广播 " + i.broadcast;
        t += i.hellosOut ? "  在此广播" : "  不在此广播";
        t += "  发出 " + std::to_string(i.sent) + "  收到 " + std::to_string(i.heard) + "\n";
    }
    t += "\n听到的用户：\n";
    if (r.peers.empty()) t += "  （没有）\n";
    for (const DiagPeer& p : r.peers)
        t += "  " + p.name + "  " + p.ip + "  " + std::to_string(p.ageSeconds) + " 秒前  TCP " +
             std::to_string(p.port) + (p.tcpAnswered ? " 应答" : " 不应答") + "\n";
    t += "\n提示：\n";
    if (r.hints.empty()) t += "  没有发现问题\n";
    for (const DiagHint& h : r.hints) t += "  · " + h.text + "\n";
    return t;
}

DiagReport collectDiagnostics() {
    DiagReport r;
    r.myIp = g_myIp.get();
    r.presence = presenceBindState();
    const int64_t now = tickMs();
    if (r.presence.started) r.presenceUpSeconds = (now - r.presence.sinceMs) / 1000;
    r.tcpPort = g_tcpPort.load();
    const std::vector<NetInterface> all = listInterfaces();
    const std::vector<PresenceTraffic> traffic = recentPresenceTraffic();
    r.interfaces = diagInterfaces(all, lanInterfaces(all), r.myIp, traffic);
    // Without a bound port nothing can come in, and the missing echo would say nothing about a
    // firewall.
    r.ownEchoMissing = r.presence.bound && ownEchoMissing(traffic, all, now);
    {
        // lastSeen is subtracted from this clock in seconds, not from the millisecond tick used
        // above; mixing the two would give meaningless ages.
        const int64_t seconds = monoSeconds();
        // Held only while the users are copied. The probes run after its release, so slow connects
        // do not block other users of the table.
        std::lock_guard lock(g_usersMu);
        for (const auto& [cid, u] : g_users)
            r.peers.push_back({cid, u.name, u.ip, u.port, seconds - u.lastSeen, false});
    }
    probePeers(r.peers);
    r.hints = diagHints(r);
    return r;
}

void runDiagnostics(std::function<void(const DiagReport&)> done) {
    // One per request of the user's; abandoned at exit, as it only reads the
    // tables and tries connections (its probes are joined in probePeers).
    std::thread([done = std::move(done)] {
        // The shared pointer keeps the report alive until the window thread has run the callback,
        // by which time this thread may have ended.
        auto report = std::make_shared<DiagReport>(collectDiagnostics());
        runOnWindowThread([done, report] { done(*report); });
    }).detach();
}
