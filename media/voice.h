// Voice messages: hold-to-talk recording into a WAV file that is sent to the
// conversation open at the press, and playback of voice messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/entities.h"

inline constexpr int kVoiceLimitMs = 60000;
inline constexpr int64_t kVoiceMinBytes = 16000;  // half a second
inline constexpr int kVoiceBytesPerSecond = 32000;

// Opens the microphone's stream paused, in the background, so that the next
// press records from its first moment instead of waiting for the stream to
// connect; the stream is paused again after each recording and kept.
void prepareVoiceCapture();
// At exit: ends a recording, waits for the worker and closes the kept stream.
void endVoiceCapture();
// The press on the voice button: a recording for the current conversation,
// unless one runs. Waits for the previous worker to end first.
void startVoiceRecord();
// Release, or capture lost: stops the recording; the worker finishes the file.
void stopVoiceRecord();
// The voice-recorded event: the message is stored and sent.
void finishVoiceRecording(std::unique_ptr<VoiceDone> done);
// A click on a voice message: plays it, or stops it when it is the one playing.
void playVoiceMsg(const Msg& msg);

// The length a recording is announced with: whole seconds rounded up, at least 1.
int32_t voiceSeconds(int64_t bytes);
// The recording limit: 60 s, or PARLORA_VOICE_LIMIT_MS for tests.
int voiceLimitMs();
// Writes the samples as a new WAV file in `dir` named voice_<tick>.wav,
// never over an existing file (a suffix on a clash). The path, or empty.
std::string writeVoiceFile(const std::string& dir, int64_t tick, const std::string& pcm);

// What the window thread tells about recordings and playback (the node
// prints these; the desktop redraws).
struct VoiceObservers {
    std::function<void(bool recording, const std::string& conv, bool automatic)> recording =
        [](bool, const std::string&, bool) {};
    std::function<void(const VoiceDone& done, int64_t bytes)> recorded = [](const VoiceDone&, int64_t) {};
    std::function<void(const std::string& mid, bool playing)> playing = [](const std::string&, bool) {};
};

// The one recording and the one playback this copy runs.
struct VoiceState {
    // Any thread. Set from the press until the recording stops (release,
    // lost capture, the time limit or a failed microphone).
    std::atomic<bool> recording{false};
    // Any thread: the input level of the recording under way, 0 (silence)
    // to 100 (full scale).
    std::atomic<int> level{0};
    // Window thread: the conversation the current or last recording goes to
    // (the recording worker gets its own copy).
    std::string recConv;
    // Window thread: the voice message last started by a click; empty when none.
    std::string playingMid;
    // Window thread; filled by the program's wiring.
    VoiceObservers observers;
    // Window thread, with no recording running: as if none had ever been
    // made, the observers kept (tests start from this).
    void reset();
};
VoiceState& voiceState();
