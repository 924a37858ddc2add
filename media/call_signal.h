// The "call" message that sets a call up and tears it down, over the
// ordinary one-connection-per-message TCP channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/entities.h"
#include "core/json.h"
#include "platform/socket.h"

// A port from the wire: outside 1-65535 counts as missing.
int wirePort(const JsonMap& h, const char* key, int fallback);

// The signal a "call" header makes, received from `remoteIp`, or nothing
// when it names no private conversation (empty, own, "public", "group:...").
std::optional<CallSignal> parseCallSignal(const JsonMap& h, const std::string& remoteIp);

// The longest "callId" taken from the wire; a longer one counts as missing.
inline constexpr size_t kCallIdMaxBytes = 64;

// The header line (without its line feed) this copy sends for `action`. A
// call id is added as the last member, so a call without one (every call with
// a copy of the original protocol) sends exactly the original bytes.
std::string callSignalLine(const std::string& action, bool video, const std::string& callId = {});

// Any thread: queues the signal of the own call for its worker. "hangup" and
// "reject" go three times, 300 ms apart, whether or not the first arrived.
void sendCallSignalTo(const std::string& ip, int port, const std::string& action, bool video,
                      const std::string& callId = {});
// The "reject" that refuses an invite while busy, on a queue of its own so
// refusals never hold up the own call's signals; it carries the invite's
// call id. A few are queued per address; beyond that they are dropped (false).
bool sendBusyAnswer(const std::string& ip, int port, bool video, const std::string& callId = {});
inline constexpr size_t kBusyAnswersPerAddress = 2;
inline constexpr size_t kBusyAnswersQueued = 16;
// Returns once every queued signal has been sent (for tests).
void waitCallSignalsSent();
// One attempt on the calling thread (at most the 3 s connect limit), for a
// program about to end, whose detached workers would die with it.
void sendCallSignalNow(const std::string& ip, int port, const std::string& action, bool video,
                       const std::string& callId = {});
// How many attempts an action gets, and the pause between them.
int callSignalAttempts(const std::string& action);
inline constexpr int kCallSignalPauseMs = 300;
// A hang-up or reject without a call id that comes this soon after the
// previous call with its sender ended is taken for a late repeat of that one.
inline constexpr int64_t kLateEndingMs = 1500;

// A "call" connection: its signal goes to the window thread as a call-signal event.
void receiveCallSignal(const JsonMap& header, SockReader& reader);
