// Commands every node understands: identity and folders, and quitting.
#include "app/peer/core_commands.h"

#include "app/peer/node_io.h"
#include "app/startup.h"
#include "core/paths.h"
#include "core/registries.h"

JsonPairs identityPairs() {
    return {{"cid", g_myCid},
            {"name", g_myName.get()},
            {"ip", g_myIp.get()},
            {"port", std::to_string(g_tcpPort.load())},
            {"data", appDataDir()},
            {"cache", tempDir()},
            {"downloads", downloadsDir()},
            {"av", std::to_string(g_myAvVer.load())},
            {"hasAvatar", g_hasAvatar ? "1" : "0"}};
}

void registerCoreCommands() {
    registerPeerCommand("state", [](const JsonMap&) { emitEvent("state", identityPairs()); });
    registerPeerCommand("quit", [](const JsonMap&) { exitNow(); });
}
