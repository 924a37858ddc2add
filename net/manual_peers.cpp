/*
 * Finds peers beyond the own subnet's broadcast: by an address typed in, by a scan of the
 * surrounding /16, or by announcing again after a refresh. The entry points return at once, and
 * the slow rounds run on detached threads. An atomic flag for each kind of round keeps a second
 * one from starting beside the first.
 */
#include "net/manual_peers.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/events.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "net/network.h"
#include "net/presence.h"
#include "platform/local_ip.h"
#include "platform/socket.h"

std::atomic<bool> g_scanning{false};

namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void runScan(Subnet16 net) {
    const std::string probe = buildHello(true);
    const int sock = g_udpSock.load();
    int sent = 0;
    forEachScanAddress(net, [&](const std::string& ip) {
        if (!g_running) return false;
        sendDatagram(sock, ip, kPresencePort, probe);
        // Pausing after each burst spreads the datagrams out rather than sending them all at once.
        if (++sent % kScanBurst == 0) sleepMs(kScanPauseMs);
        return true;
    });
    g_scanning = false;
    postToast("全网段搜索完成，在线的跨网段用户已加入列表");
}

}  // namespace

std::optional<Subnet16> ownSubnet(const std::string& myIp) {
    if (!isDottedIpv4(myIp)) return std::nullopt;
    Subnet16 n{};
    int d = 0;
    if (std::sscanf(myIp.c_str(), "%d.%d.%d.%d", &n.a, &n.b, &n.c, &d) != 4) return std::nullopt;
    return n;
}

void forEachScanAddress(const Subnet16& net, const std::function<bool(const std::string&)>& visit) {
    const std::string prefix = std::to_string(net.a) + "." + std::to_string(net.b) + ".";
    for (int j = 0; j <= 255; ++j) {
        if (j == net.c) continue;  // the own subnet hears the broadcast already
        const std::string subnet = prefix + std::to_string(j) + ".";
        for (int k = 1; k <= 254; ++k)
            if (!visit(subnet + std::to_string(k))) return;
    }
}

void addManualIp(const std::string& text) {
    const std::string ip = trimW(utf16Prefix(text, kManualIpMaxChars));
    if (ip.empty()) {
        showToast("先在搜索框输入对方 IP");
        return;
    }
    g_manualIps.update([&](std::set<std::string>& s) { s.insert(ip); });
    saveSettings();
    broadcastHello();
    showToast("已向 " + ip + " 发送连接请求");
}

void scanAllSubnets() {
    // Test and set are one step, so two calls cannot both start a scan. The early return below
    // must clear the flag again, or later scans would be refused.
    if (g_scanning.exchange(true)) {
        showToast("全网段搜索已在进行中");
        return;
    }
    auto net = ownSubnet(g_myIp.get());
    if (g_udpSock.load() == kInvalidSock || g_myName.get().empty() || !net) {
        g_scanning = false;
        return;
    }
    showToast("正在搜索所有网段，约 1 分钟…");
    // One at a time (g_scanning); abandoned at exit, as it only sends datagrams.
    std::thread(runScan, *net).detach();
}

void refreshPresence() {
    const std::string oldIp = g_myIp.get();
    const std::string newIp = localIp();
    g_myIp.set(newIp);
    broadcastHello();
    // The two later rounds run on one thread at a time, however often the
    // user refreshes; abandoned at exit, as it only sends datagrams.
    static std::atomic<bool> repeating{false};
    // A refresh during the roughly 800 ms of a running repeat sends just its immediate hello.
    if (!repeating.exchange(true)) {
        std::thread([] {
            for (int i = 0; i < 2; ++i) {
                sleepMs(400);
                broadcastHello();
            }
            repeating = false;
        }).detach();
    }
    refreshUsersUi();
    showToast(oldIp == newIp ? std::string("正在刷新在线列表…")
                             : "本机 IP 已更新：" + oldIp + " → " + newIp);
}
