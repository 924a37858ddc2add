// The one call this copy can take part in: its state, owned by the window
// thread. Only g_callMuted and g_lastMediaTick are touched by media workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

enum CallStateId : int { kCallIdle = 0, kCallingOut = 1, kRingingIn = 2, kInCall = 3 };

inline constexpr int kCallAudioPort = 38767;
inline constexpr int kCallVideoPort = 38768;

extern int g_callState;
// The peer; kept after the call ends so late repeats of its signals are recognised.
extern std::string g_callPeerCid, g_callPeerName, g_callPeerIp;
extern int g_callPeerTcpPort, g_callPeerAudioPort, g_callPeerVideoPort;
extern bool g_callIsVideo;
extern std::atomic<bool> g_callMuted;
extern bool g_callRecorded;
extern int64_t g_callStateTick;  // ringing began (states 1 and 2)
extern int64_t g_callStartTick;  // the call was connected (state 3)
extern std::atomic<int64_t> g_lastMediaTick;
extern std::string g_callStatus;

// "视频通话" or "语音通话".
std::string callLabel(bool video);
inline std::string callLabel() { return callLabel(g_callIsVideo); }

// A call's length: "mm:ss" below one hour, else "h:mm:ss".
std::string formatCallDuration(int64_t ms);
// The running time of the call window: minutes are not folded into hours.
std::string formatCallClock(int64_t ms);

// How long ringing and a silent connection may last. PARLORA_CALL_RING_MS and
// PARLORA_CALL_MEDIA_MS shorten them (read once), so tests need not wait.
int64_t callRingLimitMs();
int64_t callMediaLimitMs();
