// Playing voice messages from the chat view.
#include "core/events.h"
#include "core/files.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "media/voice.h"
#include "platform/wav_player.h"

namespace {

void setPlaying(const std::string& mid) {
    if (!voiceState().playingMid.empty() && voiceState().playingMid != mid)
        voiceState().observers.playing(voiceState().playingMid, false);
    voiceState().playingMid = mid;
    if (!mid.empty()) voiceState().observers.playing(mid, true);
    g_ui.repaintChat();
}

// A clip that played to its end is no longer "the playing one", so the
// next click on it plays it again instead of only stopping silence.
void endedByItself(const std::string& mid) {
    runOnWindowThread([mid] {
        if (voiceState().playingMid == mid) setPlaying("");
    });
}

}  // namespace

void playVoiceMsg(const Msg& msg) {
    if (!voiceState().playingMid.empty() && msg.mid == voiceState().playingMid) {
        stopWavPlayback();
        setPlaying("");
        return;
    }
    if (msg.filePath.empty() || !fileExists(msg.filePath)) {
        showToast("语音文件已不存在");
        return;
    }
    const std::string mid = msg.mid;
    if (!playWavAsync(msg.filePath, nullptr, [mid] { endedByItself(mid); })) {
        setPlaying("");  // whatever played has been stopped
        showToast("播放失败");
        return;
    }
    setPlaying(mid);
}
