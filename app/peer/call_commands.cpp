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
#include "media/call_state.h"
#include "media/call_video.h"
#include "media/call_view.h"

namespace {

// Whether the last printed "call" event listed the SwitchCamera button. emitCallState alone writes
// it and the switchShown hook reads it, so the answer matches what was last shown, even if the
// session has changed since.
bool s_switchShown = false;

// Joins the numeric enum values with commas and no trailing one: ids 3 and 5 give "3,5", an empty
// list gives "".
std::string joinIds(const std::vector<CallControl>& ids) {
    std::string out;
    for (CallControl id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(static_cast<int>(id));
    }
    return out;
}

// Prints the whole session each time, not just what changed, so a reader can rely on the latest
// event alone. When idle, the status and button list are blank, while peer and counters still show
// what the session holds.
void emitCallState() {
    const CallSession& call = callSession();
    const bool idle = call.state == CallState::Idle;
    const std::vector<CallControl> buttons = visibleCallButtons();
    // The idle test comes first, so the flag is cleared even if visibleCallButtons still lists the
    // button.
    s_switchShown = !idle && std::find(buttons.begin(), buttons.end(), CallControl::SwitchCamera) !=
                                 buttons.end();
    // Each counter is loaded on its own, so the numbers in one event need not belong to the same
    // instant.
    auto n = [](const std::atomic<uint64_t>& c) { return std::to_string(c.load()); };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    const CallCounters& counted = call.counters;
    emitEvent("call", {{"state", std::to_string(static_cast<int>(call.state))},
                       {"status", idle ? "" : callStatusText(tickMs())},
                       {"peer", call.peer.name},
                       {"peerCid", call.peer.cid},
                       {"ip", call.peer.ip},
                       {"audioPort", std::to_string(call.peer.audioPort)},
                       {"videoPort", std::to_string(call.peer.videoPort)},
                       {"video", flag(call.video)},
                       {"muted", flag(call.muted)},
                       {"camOn", flag(call.camOn)},
                       {"remoteCamOff", flag(call.remoteCamOff)},
                       {"cameras", std::to_string(call.cameras.load())},
                       {"buttons", idle ? "" : joinIds(buttons)},
                       {"audioSent", n(counted.audioSent)},
                       {"audioRecv", n(counted.audioRecv)},
                       {"framesSent", n(counted.framesSent)},
                       {"framesRecv", n(counted.framesRecv)},
                       {"chunksLate", n(counted.chunksLate)},
                       {"chunksBad", n(counted.chunksBad)}});
}

}  // namespace

void installCallHooks() {
    // Showing, updating and closing all print the same event; "state" tells them apart.
    CallUiHooks& ui = callSession().ui;
    ui.show = emitCallState;
    ui.update = emitCallState;
    ui.destroy = emitCallState;
    ui.showMain = [] { emitEvent("activate"); };
    ui.switchShown = [] { return s_switchShown; };
}

void registerCallCommands() {
    registerPeerCommand("call", [](const JsonMap& cmd) {
        const std::string conv = cmd.get("conv");
        // startCall is given no conversation, so the named one is made current first. Without
        // "conv" the call is started from the current one.
        if (!conv.empty() && conv != g_currentConv) switchConversation(conv);
        startCall(cmd.get("video") == "1");
    });
    registerPeerCommand("accept", [](const JsonMap&) { acceptCall(); });
    registerPeerCommand("reject", [](const JsonMap&) { rejectCall(); });
    registerPeerCommand("hangup", [](const JsonMap&) {
        // A hangup with no call in progress is ignored and prints nothing.
        if (callSession().state != CallState::Idle) hangupCall();
    });
    registerPeerCommand("mute", [](const JsonMap&) {
        std::atomic<bool>& muted = callSession().muted;
        muted = !muted;
        // Prints the flipped flag through the hook, so installCallHooks must have run before this
        // command is used.
        callSession().ui.update();
    });
    registerPeerCommand("camera", [](const JsonMap&) {
        toggleCamera();
        callSession().ui.update();
    });
    registerPeerCommand("switchcam", [](const JsonMap&) { requestCameraSwitch(); });
    // Prints the state on request without going through a hook or changing the call.
    registerPeerCommand("callstate", [](const JsonMap&) { emitCallState(); });
}
