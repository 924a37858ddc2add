// The call's microphone and speaker on the PulseAudio defaults, in 20 ms blocks.
#pragma once

#include <memory>

#include "media/call_audio.h"

// Null when either device cannot be opened.
std::unique_ptr<CallAudioDevices> openPulseCallDevices();
