/*
 * Keeps the bind outcome and a queue of recent datagrams behind one mutex. Sends and receptions
 * are appended through note, which also drops outdated entries, and readers get copies.
 */
#include "net/presence_stats.h"

#include <deque>
#include <mutex>

#include "core/clock.h"

namespace {

std::mutex g_statsMu;
PresenceBindState g_bind;
std::deque<PresenceTraffic> g_traffic;

void dropOld(int64_t now) {
    while (!g_traffic.empty() && now - g_traffic.front().atMs > kPresenceStatsWindowMs)
        g_traffic.pop_front();
}

void note(const std::string& ip, bool sent) {
    const int64_t now = tickMs();
    std::lock_guard lock(g_statsMu);
    dropOld(now);
    g_traffic.push_back({now, ip, sent});
}

}  // namespace

void notePresenceStart(bool bound, int error) {
    std::lock_guard lock(g_statsMu);
    // A successful bind stores 0, since the error passed in may be left over from an earlier call.
    g_bind = {true, bound, bound ? 0 : error, tickMs()};
}

PresenceBindState presenceBindState() {
    std::lock_guard lock(g_statsMu);
    return g_bind;
}

void noteDatagramSent(const std::string& target) {
    note(target, true);
}

void noteDatagramHeard(const std::string& from) {
    note(from, false);
}

std::vector<PresenceTraffic> recentPresenceTraffic() {
    const int64_t now = tickMs();
    std::lock_guard lock(g_statsMu);
    // Pruned here as well, because after a quiet spell no new entry has pushed the old ones out.
    dropOld(now);
    return {g_traffic.begin(), g_traffic.end()};
}

void resetPresenceStats() {
    std::lock_guard lock(g_statsMu);
    g_bind = {};
    g_traffic.clear();
}
