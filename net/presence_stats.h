// What the presence socket did lately, for the network diagnostics: whether
// the port was bound, and every datagram sent and heard in the last minute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int64_t kPresenceStatsWindowMs = 60000;

struct PresenceBindState {
    bool started = false;  // the presence thread has opened its socket
    bool bound = false;
    int error = 0;         // errno of the failed bind
    int64_t sinceMs = 0;   // tick when it started
};

struct PresenceTraffic {
    int64_t atMs = 0;
    std::string ip;  // the target of a sent datagram, the source of a heard one
    bool sent = false;
};

void notePresenceStart(bool bound, int error);
PresenceBindState presenceBindState();
// Only datagrams that left: a send the system refused is not counted.
void noteDatagramSent(const std::string& target);
void noteDatagramHeard(const std::string& from);
// Everything of the last minute, oldest first.
std::vector<PresenceTraffic> recentPresenceTraffic();
// Forgets everything (tests).
void resetPresenceStats();
