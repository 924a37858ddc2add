// The node's settings dialog commands: the data tab's figures and clearing,
// the update check, and the personal tab's save. Message boxes print as
// events; questions take the preset answer of the "answer" command.
#include <cstring>
#include <string>
#include <vector>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "preferences/data_actions.h"
#include "preferences/settings_edit.h"
#include "preferences/update_check.h"

namespace {

// Filled once by registerSettingsCommands and copied into every DataTabCalls; stays empty when no
// --name was given.
std::vector<std::string> s_restartArgs;

// Gives the data actions callbacks in place of dialogs: questions go to g_ui.askYesNo, which is
// looked up when asked, and everything else becomes an event.
DataTabCalls nodeDataCalls() {
    DataTabCalls calls;
    calls.ask = [](const std::string& q) { return g_ui.askYesNo(q); };
    calls.info = [](const std::string& text) { emitEvent("info", {{"text", text}}); };
    calls.warn = [](const std::string& text) { emitEvent("warning", {{"text", text}}); };
    calls.restarting = [](const std::vector<std::string>& args, int pid) {
        std::string joined;
        // Joined by single spaces, with none in front: {"--name", "Ann"} prints as "--name Ann".
        for (const std::string& a : args) joined += (joined.empty() ? "" : " ") + a;
        emitEvent("restart", {{"args", joined}, {"pid", std::to_string(pid)}});
    };
    calls.restartArgs = s_restartArgs;
    return calls;
}

// Failed leaves the switch and shares the last return, so a value outside the enum also prints
// "failed". Without a default case the compiler can warn when a new kind has no name here.
const char* kindName(UpdateResult::Kind kind) {
    switch (kind) {
        case UpdateResult::Kind::Current: return "current";
        case UpdateResult::Kind::Newer: return "newer";
        case UpdateResult::Kind::Busy: return "busy";
        case UpdateResult::Kind::Unconfigured: return "unconfigured";
        case UpdateResult::Kind::Failed: break;
    }
    return "failed";
}

void printUpdate(const UpdateResult& r) {
    emitEvent("update", {{"result", kindName(r.kind)},
                         {"version", r.version},
                         {"notes", r.notes},
                         {"page", r.page}});
}

// The callback prints the result first and asks only when a newer version was found; a yes hands
// the result to openDownloadPage.
void checkUpdateCommand(const JsonMap&) {
    const bool started = checkForUpdate([](const UpdateResult& r) {
        printUpdate(r);
        if (r.kind == UpdateResult::Kind::Newer && g_ui.askYesNo(updateTexts(r).text))
            openDownloadPage(r);
    });
    // A refused start means another check is running and this callback will not be called, so the
    // answer is printed here.
    if (!started) printUpdate(UpdateResult{UpdateResult::Kind::Busy, "", "", ""});
}

// Reads g_dataStats as it stands when called, which is why the "data" command hands it to
// refreshDataStats instead of calling it directly.
void printData() {
    const DataFigures& f = g_dataStats.figures;
    auto n = [](int64_t v) { return std::to_string(v); };
    emitEvent("data", {{"line1", g_dataStats.lines[0]},
                       {"line2", g_dataStats.lines[1]},
                       {"line3", g_dataStats.lines[2]},
                       {"line4", g_dataStats.lines[3]},
                       {"dataPath", f.dataPath},
                       {"dataBytes", n(f.data.bytes)},
                       {"dataFiles", n(f.data.files)},
                       {"downloadsPath", f.downloadsPath},
                       {"downloadsBytes", n(f.downloads.bytes)},
                       {"downloadsFiles", n(f.downloads.files)},
                       {"cachePath", f.cachePath},
                       {"cacheBytes", n(f.cache.bytes)},
                       {"cacheFiles", n(f.cache.files)}});
}

// The value of "what" must match exactly; anything else, an empty one included, clears nothing and
// prints an error event.
void clearCommand(const JsonMap& cmd) {
    const std::string what = cmd.get("what");
    const DataTabCalls calls = nodeDataCalls();
    if (what == "history") clearHistoryAction(calls);
    else if (what == "downloads") clearDownloadsAction(calls);
    else if (what == "cache") clearCacheAction(calls);
    else if (what == "all") clearEverythingAction(calls);
    else emitEvent("error", {{"text", "nothing to clear"}, {"cmd", "clear"}});
}

// "saveSettings": the dialog opened, the given controls set, then 保存 (or 取消).
void saveSettingsCommand(const JsonMap& cmd) {
    // Choices are collected in shared pending state, so leftovers are dropped first and only this
    // command's fields count.
    resetPendingSettings();
    // Fields that are not given keep their current value. For "notify" any given value but "0"
    // means on.
    std::string name = cmd.has("name") ? cmd.get("name") : g_myName.get();
    bool notify = cmd.has("notify") ? cmd.get("notify") != "0" : g_notify.load();
    // An unreadable picture only prints a warning; the command goes on and still saves the other
    // fields.
    if (cmd.has("avatar") && !pickPendingAvatar(cmd.get("avatar")))
        emitEvent("warning", {{"text", "这张图片读不了，换一张试试"}});
    // Comes after the avatar pick, so when both are given the default picture is the later choice.
    if (cmd.get("resetAvatar") == "1") pendingDefaultAvatar();
    // A missing field leaves the folder alone, while an empty one asks for the default folder. A
    // folder that is refused returns its problem as text, and the save still goes ahead.
    if (cmd.has("downloadDir")) {
        const std::string dir = cmd.get("downloadDir");
        if (dir.empty())
            pendingDefaultDownloadDir();
        else if (std::string problem = pickPendingDownloadDir(dir); !problem.empty())
            emitEvent("warning", {{"text", problem}});
    }
    // Stays "cancelled" when "cancel" is "1", since the save is then skipped; otherwise the
    // outcome makes it "saved" or "refused", and a refusal also prints its message.
    std::string result = "cancelled";
    if (cmd.get("cancel") != "1") {
        const SaveOutcome out = savePendingSettings(name, notify);
        result = out.saved ? "saved" : "refused";
        if (!out.saved) emitEvent(out.warning ? "warning" : "info", {{"text", out.message}});
    }
    // Runs after a save, a refusal and a cancel alike, so unsaved choices do not stay behind in
    // the pending state.
    resetPendingSettings();
    // Reports the values now in force, not the ones asked for: after a cancelled rename "name"
    // still shows the old name.
    emitEvent("settings", {{"result", result},
                           {"name", g_myName.get()},
                           {"notify", g_notify ? "1" : "0"},
                           {"downloadDir", g_customDownloadDir.get()},
                           {"downloads", downloadsDir()},
                           {"hasAvatar", g_hasAvatar ? "1" : "0"},
                           {"av", std::to_string(g_myAvVer.load())}});
}

}  // namespace

// Takes the place of any earlier hook without calling it: a path or page to be opened is printed
// as an "open" event.
void installSettingsHooks() {
    g_ui.openExternally = [](const std::string& path) { emitEvent("open", {{"path", path}}); };
}

// Must run before a "clear" command can need the restart arguments. The loop stops one short of
// the end so that --name has a value after it, and the last --name wins.
void registerSettingsCommands(int argc, char** argv) {
    // A copy started by the reset has no settings left: it gets the same name again.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--name") == 0) s_restartArgs = {"--name", argv[i + 1]};
    registerPeerCommand("saveSettings", saveSettingsCommand);
    registerPeerCommand("checkUpdate", checkUpdateCommand);
    registerPeerCommand("data", [](const JsonMap&) { refreshDataStats(printData); });
    registerPeerCommand("clear", clearCommand);
    registerPeerCommand("openData", [](const JsonMap&) { openDataFolder(); });
    registerPeerCommand("openDownloads", [](const JsonMap&) { openDownloadsFolder(); });
}
