#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/clock.h"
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
#include "net/network.h"
#include "net/presence.h"
#include "net/receive.h"
#include "platform/local_ip.h"
#include "platform/single_instance.h"
#include "storage/history.h"

bool runStartup(int argc, char** argv, std::function<void()> onActivate) {
    bool restart = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--restart") == 0) restart = true;
    if (!acquireSingleInstance(appDataDir(), restart, std::move(onActivate))) return false;

    moveFromPreviousFolder();
    tightenFolderModes();
    removePartialReceptions();
    loadSettings();
    if (repairSettingsValues()) saveSettings();
    if (g_hasAvatar && !fileExists(avatarPath())) g_hasAvatar = false;
    loadOwnAvatar();
    loadGroups();
    g_myIp.set(localIp());
    return true;
}

void startSession() {
    openEventSink();
    loadHistory();
    startNetwork();
    refreshUsersUi();
    broadcastHello();
}

void onTimerTick() {
    refreshUsersUi();
    expireToast(tickMs());
}

void exitNow() {
    endCallOnExit();
    g_running = false;
    finishOutgoing();  // a photo sent a moment ago is stored once its copy is made
    flushHistory();  // the history is written behind the window thread
    waitForGroupsSave();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
