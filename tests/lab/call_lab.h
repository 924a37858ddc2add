// Helpers for calls between lab nodes: short time-outs, waiting for a call
// state, reading back the call records a node stored.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/lab/lab.h"

// Environment settings for a node: ringing and media limits in ms, and the camera.
std::vector<std::string> callEnv(int ringMs, int mediaMs, const std::string& camera = "none");

// The first "call" event from `from` on with this state.
std::optional<Event> waitCallState(LabNode& n, int state, size_t from = 0,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
std::optional<Event> waitToast(LabNode& n, const std::string& text, size_t from = 0,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The call records of one conversation, as (text, cid of the record).
std::vector<std::pair<std::string, std::string>> callRecords(LabNode& n, const std::string& conv);

// Sends a raw "call" header from inside `host` and returns once the receiver
// has closed the connection, that is after it handed the signal on.
bool sendRawCallSignal(const Lab& lab, int host, const std::string& toIp, int toPort,
                       const std::string& action, const std::string& cid);
