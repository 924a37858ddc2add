// The headless node's line protocol: one JSON command per line in, one JSON
// event per line out, both flat objects of string values.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

// Writes {"event":name, ...pairs} as one line; safe from any thread.
void emitEvent(std::string_view name, const JsonPairs& pairs = {});

using PeerCommand = std::function<void(const JsonMap& cmd)>;
// Adds a command; each feature registers its own at start-up.
void registerPeerCommand(const std::string& name, PeerCommand fn);
// The names of the commands registered so far, sorted.
std::vector<std::string> peerCommandNames();
// Runs one input line on the window thread; unknown commands print an error event.
void runPeerCommandLine(std::string_view line);
