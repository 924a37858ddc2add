#include "media/voice.h"

void VoiceState::reset() {
    recording = false;
    level = 0;
    recConv.clear();
    playingMid.clear();
}

VoiceState& voiceState() {
    // Never destroyed: a recording worker still ending as the program ends
    // may touch it.
    static VoiceState* state = new VoiceState;
    return *state;
}
