#include "app/feature_wiring.h"

#include <memory>

#include "app/startup.h"
#include "conversations/store.h"
#include "core/events.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "groups/events/group_handlers.h"
#include "groups/events/group_search.h"
#include "groups/events/groups_changed.h"
#include "media/avatar.h"
#include "media/call_control.h"
#include "media/call_signal.h"
#include "media/voice.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/receive.h"
#include "preferences/data_actions.h"

void wireFeatures() {
    // What the workers post, handled on the window thread.
    auto& on = g_eventHandlers;
    on.progress = [](std::unique_ptr<ProgressEvent> ev) { applyProgress(*ev); };
    on.toast = [](std::unique_ptr<std::string> text) { showToast(*text); };
    on.newMessage = [](std::unique_ptr<Msg> msg) { onNewMessageEvent(std::move(msg)); };
    on.usersChanged = [] {
        usersChangedTaken();
        refreshUsersUi();
    };
    on.avatarReady = [](std::unique_ptr<AvatarEvent> ev) { onAvatarReady(std::move(ev)); };
    on.groupsChanged = [](std::unique_ptr<GroupNotice> n) { onGroupsChangedEvent(std::move(n)); };
    on.callSignal = [](std::unique_ptr<CallSignal> s) { handleCallSignalUi(*s); };
    on.voiceRecorded = [](std::unique_ptr<VoiceDone> done) {
        finishVoiceRecording(std::move(done));
    };

    // Connections by their header's "type" (chat messages with their files
    // are the receiver's own), and datagrams by theirs (hellos are presence's).
    setTcpHandler("group", receiveGroupEvent);
    setTcpHandler("avatar_req", serveAvatar);
    setTcpHandler("call", receiveCallSignal);
    setDatagramHandler("group_search", answerGroupSearch);
    setDatagramHandler("group_result", collectGroupResult);

    // Hooks that work the same with or without a screen.
    setPeerRefreshHook(syncPeerAvatar);
    g_ui.playVoice = playVoiceMsg;
    setResetExit([] { exitNow(); });
}
