// Reaching peers beyond the broadcast domain: hand-added addresses, the scan
// of the own /16, and the refresh.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

inline constexpr int kScanBurst = 150;
inline constexpr int kScanPauseMs = 100;
inline constexpr size_t kManualIpMaxChars = 63;

extern std::atomic<bool> g_scanning;

// Window thread: stores the address (trimmed), saves the settings, probes, toasts.
void addManualIp(const std::string& text);
// Window thread: starts the scan thread unless one runs or nothing can be sent.
void scanAllSubnets();
// Window thread: re-reads the own address and announces presence three times.
void refreshPresence();

// The first three numbers of dotted IPv4 text.
struct Subnet16 {
    int a, b, c;
};
std::optional<Subnet16> ownSubnet(const std::string& myIp);
// Visits every address the scan probes, in order; `visit` returns false to stop.
void forEachScanAddress(const Subnet16& net, const std::function<bool(const std::string&)>& visit);
