// The node's call commands. The node has no call window: the window's
// updates print a "call" event with everything the window would show.
#include <algorithm>
#include <string>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "conversations/store.h"
#include "core/clock.h"
#include "core/registries.h"
#include "media/call_control.h"
#include "media/call_counters.h"
#include "media/call_state.h"
#include "media/call_ui.h"
#include "media/call_video.h"
#include "media/call_view.h"

namespace {

bool s_switchShown = false;

std::string joinIds(const std::vector<int>& ids) {
    std::string out;
    for (int id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

void emitCallState() {
    const std::vector<int> buttons = visibleCallButtons();
    s_switchShown = g_callState != kCallIdle &&
                    std::find(buttons.begin(), buttons.end(), kBtnSwitchCam) != buttons.end();
    auto n = [](const std::atomic<uint64_t>& c) { return std::to_string(c.load()); };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    emitEvent("call", {{"state", std::to_string(g_callState)},
                       {"status", g_callState == kCallIdle ? "" : callStatusText(tickMs())},
                       {"peer", g_callPeerName},
                       {"peerCid", g_callPeerCid},
                       {"ip", g_callPeerIp},
                       {"audioPort", std::to_string(g_callPeerAudioPort)},
                       {"videoPort", std::to_string(g_callPeerVideoPort)},
                       {"video", flag(g_callIsVideo)},
                       {"muted", flag(g_callMuted)},
                       {"camOn", flag(g_camOn)},
                       {"remoteCamOff", flag(g_remoteCamOff)},
                       {"cameras", std::to_string(g_camDeviceCount.load())},
                       {"buttons", g_callState == kCallIdle ? "" : joinIds(buttons)},
                       {"audioSent", n(g_callCounters.audioSent)},
                       {"audioRecv", n(g_callCounters.audioRecv)},
                       {"framesSent", n(g_callCounters.framesSent)},
                       {"framesRecv", n(g_callCounters.framesRecv)},
                       {"chunksLate", n(g_callCounters.chunksLate)},
                       {"chunksBad", n(g_callCounters.chunksBad)}});
}

}  // namespace

void installCallHooks() {
    g_callUi.show = emitCallState;
    g_callUi.update = emitCallState;
    g_callUi.destroy = emitCallState;
    g_callUi.showMain = [] { emitEvent("activate"); };
    g_callUi.switchShown = [] { return s_switchShown; };
}

void registerCallCommands() {
    registerPeerCommand("call", [](const JsonMap& cmd) {
        const std::string conv = cmd.get("conv");
        if (!conv.empty() && conv != g_currentConv) switchConversation(conv);
        startCall(cmd.get("video") == "1");
    });
    registerPeerCommand("accept", [](const JsonMap&) { acceptCall(); });
    registerPeerCommand("reject", [](const JsonMap&) { rejectCall(); });
    registerPeerCommand("hangup", [](const JsonMap&) {
        if (g_callState != kCallIdle) hangupCall();
    });
    registerPeerCommand("mute", [](const JsonMap&) {
        g_callMuted = !g_callMuted;
        g_callUi.update();
    });
    registerPeerCommand("camera", [](const JsonMap&) {
        toggleCamera();
        g_callUi.update();
    });
    registerPeerCommand("switchcam", [](const JsonMap&) { requestCameraSwitch(); });
    registerPeerCommand("callstate", [](const JsonMap&) { emitCallState(); });
}
