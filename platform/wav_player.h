// Background playback of WAV files on the default sink, one at a time.
#pragma once

#include <functional>
#include <string>

#include "platform/audio.h"

// Stops what plays, then starts the file. False, with nothing playing, when
// the file is no playable PCM WAV (see parseWav) or no sink could be opened
// (`error` says which server failure, None for a bad file). Returns once the
// stream is open; the samples are fed by a worker, which runs `onEnd` once
// the whole file has played (not when it was stopped or replaced).
bool playWavAsync(const std::string& path, AudioError* error = nullptr,
                  std::function<void()> onEnd = {});
// Stops the playing file, if any; the sound ends within about one block.
void stopWavPlayback();
// True while a started file has not finished or been stopped.
bool wavPlaying();
