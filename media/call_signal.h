// The "call" message that sets a call up and tears it down, over the
// ordinary one-connection-per-message TCP channel.
#pragma once

#include <optional>
#include <string>

#include "core/entities.h"
#include "core/json.h"

// A port from the wire: outside 1-65535 counts as missing.
int wirePort(const JsonMap& h, const char* key, int fallback);

// The signal a "call" header makes, received from `remoteIp`, or nothing
// when it names no private conversation (empty, own, "public", "group:...").
std::optional<CallSignal> parseCallSignal(const JsonMap& h, const std::string& remoteIp);

// The header line (without its line feed) this copy sends for `action`.
std::string callSignalLine(const std::string& action, bool video);

// Any thread: sends the signal on a detached worker. "hangup" and "reject"
// go three times, 300 ms apart, whether or not the first arrived.
void sendCallSignalTo(const std::string& ip, int port, const std::string& action, bool video);
// One attempt on the calling thread (at most the 3 s connect limit), for a
// program about to end, whose detached workers would die with it.
void sendCallSignalNow(const std::string& ip, int port, const std::string& action, bool video);
// How many attempts an action gets, and the pause between them.
int callSignalAttempts(const std::string& action);
inline constexpr int kCallSignalPauseMs = 300;

// Plugs the "call" type into the receive dispatcher: each signal goes to the
// window thread as a call-signal event.
void installCallSignalReceiver();
