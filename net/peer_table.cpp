/*
 * Works on a table or list the caller hands in, keeping no state and taking no lock. Expiry yields
 * the online peers, sorting orders them by name, and the conflict check walks that order, which
 * decides whose name a warning puts first.
 */
#include "net/peer_table.h"

#include <algorithm>

namespace {

// Decodes one UTF-8 sequence (assumed valid: text passed toWide at the boundary).
char32_t nextCodePoint(const std::string& s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask strips the length bits of the lead byte: 0xE4 has two bytes to follow, so 0x0F
    // keeps 4.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    // The size check keeps a sequence cut off at the end from reading past the string.
    for (; extra > 0 && i < s.size(); --extra)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// The first UTF-16 unit of a code point decides the order between different ones.
char32_t firstUnit(char32_t cp) {
    // U+1F600 gives 0xD83D and so sorts before U+FF01, though its code point is larger.
    return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
}

}  // namespace

std::vector<User> expirePeers(std::map<std::string, User>& table, int64_t now) {
    std::vector<User> online;
    for (auto it = table.begin(); it != table.end();) {
        if (!isOnline(it->second, now)) {
            it = table.erase(it);
        } else {
            online.push_back(it->second);
            ++it;
        }
    }
    return online;
}

bool utf16Less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = nextCodePoint(a, i), y = nextCodePoint(b, j);
        if (x == y) continue;
        char32_t ux = firstUnit(x), uy = firstUnit(y);
        if (ux != uy) return ux < uy;
        return x < y;  // both above U+FFFF: the low surrogates keep code point order
    }
    // Equal names give false both ways, as the sort's strict ordering requires.
    return i >= a.size() && j < b.size();
}

void sortPeersByName(std::vector<User>& peers) {
    std::stable_sort(peers.begin(), peers.end(),
                     [](const User& a, const User& b) { return utf16Less(a.name, b.name); });
}

std::vector<std::string> conflictWarnings(const std::vector<User>& sorted,
                                          std::set<std::string>& warned) {
    std::vector<std::string> out;
    std::map<std::string, std::string> claim;
    for (const User& u : sorted) {
        auto it = claim.find(u.ip);
        // An address already in the caller's set stays silent on later calls too, even if other
        // peers now share it.
        if (it != claim.end() && !warned.count(u.ip)) {
            warned.insert(u.ip);
            out.push_back("警告：" + u.ip + " 有 IP 冲突（" + it->second + " / " + u.name +
                          "），消息可能发错人");
        } else {
            claim[u.ip] = u.name;
        }
    }
    return out;
}
