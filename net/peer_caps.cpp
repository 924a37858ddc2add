/*
 * Turns capability lists from hellos into a set of names per cid, from which later questions are
 * answered. An incoming list passes parseCapabilities, which filters it, before
 * notePeerCapabilities merges it in. Sets only grow until everything is cleared, and one mutex
 * guards the map.
 */
#include "net/peer_caps.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>

namespace {

constexpr std::array<std::string_view, 1> kKnown = {kCapCallId};

std::mutex g_capsMu;
std::map<std::string, std::set<std::string, std::less<>>, std::less<>> g_caps;  // g_capsMu

}  // namespace

std::string ownCapabilities() {
    std::string out;
    for (std::string_view name : kKnown) {
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

std::vector<std::string> parseCapabilities(std::string_view caps) {
    std::vector<std::string> out;
    while (!caps.empty()) {
        const size_t comma = caps.find(',');
        const std::string_view name = caps.substr(0, comma);
        if (std::find(kKnown.begin(), kKnown.end(), name) != kKnown.end() &&
            std::find(out.begin(), out.end(), name) == out.end())
            out.emplace_back(name);
        // Without a comma the piece above was the whole rest, so the loop ends; "callid,x,callid"
        // yields one callid.
        if (comma == std::string_view::npos) break;
        caps.remove_prefix(comma + 1);
    }
    return out;
}

void notePeerCapabilities(const std::string& cid, const std::vector<std::string>& caps) {
    if (caps.empty()) return;
    std::lock_guard lock(g_capsMu);
    auto it = g_caps.find(cid);
    if (it == g_caps.end()) {
        // A full map turns away new cids only; a recorded one skips this check and can still gain
        // names.
        if (g_caps.size() >= kMaxCapabilityPeers) return;
        it = g_caps.emplace(cid, std::set<std::string, std::less<>>{}).first;
    }
    it->second.insert(caps.begin(), caps.end());
}

bool peerHasCapability(const std::string& cid, std::string_view cap) {
    std::lock_guard lock(g_capsMu);
    auto it = g_caps.find(cid);
    return it != g_caps.end() && it->second.contains(cap);
}

void clearPeerCapabilities() {
    std::lock_guard lock(g_capsMu);
    g_caps.clear();
}
