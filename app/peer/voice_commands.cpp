// Node commands and events of voice messages: the voice button and a click
// on a voice bubble.
#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "conversations/store.h"
#include "core/registries.h"
#include "media/voice.h"

namespace {

void printRecording(bool recording, const std::string& conv, bool automatic) {
    emitEvent("recording",
              {{"state", recording ? "1" : "0"}, {"conv", conv}, {"auto", automatic ? "1" : "0"}});
}

}  // namespace

void installVoiceHooks() {
    voiceState().observers.recording = printRecording;
    voiceState().observers.recorded = [](const VoiceDone& done, int64_t bytes) {
        emitEvent("voice", {{"path", done.path},
                            {"seconds", std::to_string(done.seconds)},
                            {"bytes", std::to_string(bytes)}});
    };
    voiceState().observers.playing = [](const std::string& mid, bool playing) {
        emitEvent("playing", {{"mid", mid}, {"state", playing ? "1" : "0"}});
    };
}

void registerVoiceCommands() {
    // The press happens on the button of the conversation named; release and
    // a lost capture act on whatever recording runs.
    registerPeerCommand("record", [](const JsonMap& cmd) {
        const std::string action = cmd.get("action");
        const std::string conv = cmd.get("conv");
        if (action == "start") {
            if (!conv.empty() && conv != g_currentConv) switchConversation(conv);
            startVoiceRecord();
        } else if (action == "stop" || (action == "lost" && voiceState().recording)) {
            stopVoiceRecord();
        } else if (action != "lost") {
            emitEvent("error", {{"text", "unknown action"}, {"cmd", "record"}});
        }
    });
    registerPeerCommand("play", [](const JsonMap& cmd) {
        if (Msg* m = findMessage(cmd.get("mid")))
            playVoiceMsg(*m);
        else
            emitEvent("error", {{"text", "no such message"}, {"cmd", "play"}});
    });
}
