#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/data_warning.h"
#include "core/events.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/toast.h"
#include "conversations/outbox.h"
#include "groups/group_record.h"
#include "media/avatar.h"
#include "media/call_control.h"
#include "media/voice.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/receive.h"
#include "platform/local_ip.h"
#include "platform/single_instance.h"
#include "storage/history.h"
#include "storage/history_warning.h"

namespace {

[[noreturn]] void refuseToStart(const UnreadableFile& file, const std::string& holds) {
    warnUser(refusedToStart(file, holds));
    std::fflush(stdout);
    _exit(1);
}

// Once the session runs: a box in the middle of start-up would run the
// event loop before the listeners exist.
void reportHistoryLoad(const HistoryLoad& load) {
    if (auto warning = historyWarning(load))
        runOnWindowThread([warning = std::move(*warning)] { warnUser(warning); });
    const std::string note = historyMergeNote(load);
    if (!note.empty()) std::fprintf(stderr, "parlora: %s\n", note.c_str());
}

}  // namespace

bool runStartup(int argc, char** argv, std::function<void()> onActivate) {
    bool restart = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--restart") == 0) restart = true;
    if (!acquireSingleInstance(appDataDir(), restart, std::move(onActivate))) return false;

    moveFromPreviousFolder();
    tightenFolderModes();
    removePartialReceptions();
    if (auto unreadable = loadSettings()) refuseToStart(*unreadable, "你的昵称和身份");
    if (repairSettingsValues()) saveSettings();
    if (g_hasAvatar && !fileExists(avatarPath())) g_hasAvatar = false;
    loadOwnAvatar();
    if (auto unreadable = loadGroups()) refuseToStart(*unreadable, "你加入和创建的群聊");
    g_myIp.set(localIp());
    return true;
}

void startSession() {
    openEventSink();
    const HistoryLoad history = loadHistory();
    startNetwork();
    refreshUsersUi();
    broadcastHello();
    reportHistoryLoad(history);
}

void onTimerTick() {
    refreshUsersUi();
    expireToast(tickMs());
}

void exitNow() {
    endCallOnExit();
    endVoiceCapture();  // a recording under way ends, and the kept microphone stream closes
    g_running = false;
    endPartialReceptions();  // the receptions under way end with the process
    finishOutgoing();  // a photo sent a moment ago is stored once its copy is made
    flushHistory();  // the history is written behind the window thread
    waitForGroupsSave();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
