// The call's audio: raw 16 kHz mono 16-bit PCM in 20 ms datagrams on UDP
// 38767, both ways, while the call is connected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/socket.h"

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

// Opens the microphone and speaker, or gives null when either cannot be. It
// may wait for the sound server, so it never runs on the window thread.
using CallDeviceOpener = std::function<std::unique_ptr<CallAudioDevices>()>;

enum class CallAudioFailure { None, PortBusy, NoDevices };

// The port and devices a stream starts with, or why there are none. What is
// not handed to a stream is let go with it.
struct CallAudioOpening {
    int sock = kInvalidSock;
    std::unique_ptr<CallAudioDevices> devices;
    CallAudioFailure failure = CallAudioFailure::None;
    CallAudioOpening() = default;
    CallAudioOpening(CallAudioOpening&& o) noexcept;
    CallAudioOpening& operator=(CallAudioOpening&&) = delete;
    ~CallAudioOpening();
};

// Any thread but the window's: waits until the last stream has released its
// port and devices, binds the port, then opens the devices.
CallAudioOpening openCallAudio(const CallDeviceOpener& open);
// Window thread: openCallAudio on a worker; `done` then runs on the window
// thread (never, and the opening is let go, when no window thread listens).
void openCallAudioAsync(CallDeviceOpener open, std::function<void(CallAudioOpening&)> done);

// What a running stream tells about its devices, from one of its workers.
enum class CallDeviceNews {
    Lost,  // capture or playback failed; the defaults are being reopened
    Back,  // reopened: the call goes on
    Gone,  // they could not be reopened in time: the stream has stopped
};
struct CallAudioPeer {
    std::string ip;
    int port = 0;
};
// Window thread: runs the stream on an opening without failure. A device
// that fails mid-call is reopened with `reopen` for callDeviceRetryMs()
// while the peer keeps getting empty datagrams; `news` hears of it.
void startCallAudio(CallAudioOpening opened, const CallAudioPeer& peer, CallDeviceOpener reopen,
                    std::function<void(CallDeviceNews)> news);
// Hands the stream to a worker that ends it; never waits.
void stopCallAudio();
bool callAudioRunning();
// Any thread: waits until every opening has finished and every stopped
// stream has released its port and devices.
void waitCallAudioStopped();

// The soft limiter every sent sample passes: truncate(tanh(3x/32768) * 32767),
// in single precision.
int16_t softLimit(int16_t x);
