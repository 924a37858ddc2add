#include "media/call_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

int g_callState = kCallIdle;
std::string g_callPeerCid, g_callPeerName, g_callPeerIp;
int g_callPeerTcpPort = 0;
int g_callPeerAudioPort = kCallAudioPort;
int g_callPeerVideoPort = kCallVideoPort;
bool g_callIsVideo = false;
std::atomic<bool> g_callMuted{false};
bool g_callRecorded = false;
int64_t g_callStateTick = 0;
int64_t g_callStartTick = 0;
std::atomic<int64_t> g_lastMediaTick{0};
std::string g_callStatus;

std::string callLabel(bool video) { return video ? "视频通话" : "语音通话"; }

std::string formatCallDuration(int64_t ms) {
    const int64_t s = ms < 0 ? 0 : ms / 1000;
    char buf[48];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600,
                      s / 60 % 60, s % 60);
    return buf;
}

std::string formatCallClock(int64_t ms) {
    const int64_t s = ms < 0 ? 0 : ms / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, s / 60, s % 60);
    return buf;
}

namespace {

int64_t limitFromEnv(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    return (end && *end == 0 && ms > 0) ? ms : fallback;
}

}  // namespace

int64_t callRingLimitMs() {
    static const int64_t ms = limitFromEnv("PARLORA_CALL_RING_MS", 30000);
    return ms;
}

int64_t callMediaLimitMs() {
    static const int64_t ms = limitFromEnv("PARLORA_CALL_MEDIA_MS", 5000);
    return ms;
}
