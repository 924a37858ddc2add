// The call's audio: raw 16 kHz mono 16-bit PCM in 20 ms datagrams on UDP
// 38767, both ways, while the call is connected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

inline constexpr size_t kCallBlockBytes = 640;  // 320 samples, 20 ms

// The microphone and speaker one call uses; no call waits longer than about
// one block.
struct CallAudioDevices {
    // Up to `cap` captured bytes; 0 when none came in time, -1 once failed.
    std::function<long(char* buf, size_t cap)> read;
    // Queues bytes for playback: how many were taken (0 when full), -1 once failed.
    std::function<long(const char* data, size_t len)> write;
    // Any thread: the pending and every later read and write return at once.
    std::function<void()> interrupt = [] {};
};

// Window thread. True at once when a stream runs; false when the port is
// taken or a device cannot be opened (the session's openAudioDevices gives
// null when either cannot be).
bool startCallAudio(const std::string& peerIp, int peerPort);
// Hands the stream to a worker that ends it; never waits.
void stopCallAudio();
bool callAudioRunning();
// Any thread: waits until every stopped stream has released its port and devices.
void waitCallAudioStopped();

// The soft limiter every sent sample passes: truncate(tanh(3x/32768) * 32767),
// in single precision.
int16_t softLimit(int16_t x);
