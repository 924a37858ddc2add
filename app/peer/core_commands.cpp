// Commands every node understands: identity and folders, and quitting.
#include "app/peer/core_commands.h"

#include "app/peer/node_io.h"
#include "app/startup.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/ui_hooks.h"

// Every value is text, numbers and flags included; flags are "1" or "0".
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

// Assigns the hooks outright. It must run before installGroupHooks, which wraps showInfo; run
// later, it would drop that wrapper and its "info" events.
void installCoreHooks() {
    g_ui.toastShown = [](const std::string& text) { emitEvent("toast", {{"text", text}}); };
    g_ui.notify = [](const std::string& title, const std::string& body) {
        emitEvent("notify", {{"title", title}, {"body", body}});
    };
    g_ui.appInForeground = [] { return false; };
    // Makes one hook per icon. The returned lambda outlives this call but keeps only the pointer,
    // so icon has to be a string literal or live equally long.
    auto box = [](const char* icon) {
        return [icon](const std::string& text) {
            emitEvent("box", {{"icon", icon}, {"title", "Parlora"}, {"text", text}});
        };
    };
    g_ui.showInfo = box("info");
    g_ui.showWarning = box("warning");
    g_ui.showError = box("error");
    g_ui.warnAboutFile = [](const std::string& text, const std::string& file) {
        emitEvent("warning", {{"text", text}, {"file", file}});
    };
}

void registerCoreCommands() {
    registerPeerCommand("state", [](const JsonMap&) { emitEvent("state", identityPairs()); });
    // Ends the process through exitNow and prints no event of its own first.
    registerPeerCommand("quit", [](const JsonMap&) { exitNow(); });
}
