/*
 * Runs input lines through a table from command name to function, which registration fills at
 * start-up, and prints events as single JSON lines on standard output.
 */
#include "app/peer/node_io.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex g_outMu;

std::map<std::string, PeerCommand>& commands() {
    static std::map<std::string, PeerCommand> table;
    return table;
}

}  // namespace

void emitEvent(std::string_view name, const JsonPairs& pairs) {
    JsonWriter w;
    w.add("event", name);
    for (const auto& [k, v] : pairs) w.add(k, v);
    std::string line = std::move(w).finish();
    line += '\n';
    // Write and flush share one lock, so events from two threads cannot mix within a line.
    std::lock_guard lock(g_outMu);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void registerPeerCommand(const std::string& name, PeerCommand fn) {
    // Registering a name a second time replaces the earlier function.
    commands()[name] = std::move(fn);
}

std::vector<std::string> peerCommandNames() {
    std::vector<std::string> names;
    for (const auto& [name, fn] : commands()) names.push_back(name);
    return names;
}

void runPeerCommandLine(std::string_view line) {
    JsonMap cmd = parseJson(line);
    if (cmd.empty()) return;
    auto it = commands().find(cmd.get("cmd"));
    if (it == commands().end()) {
        emitEvent("error", {{"text", "unknown command"}, {"cmd", cmd.get("cmd")}});
        return;
    }
    it->second(cmd);
}
