// PCM capture and playback on the PulseAudio server (also PipeWire's pulse
// server). One stream per object; every call returns within about one block,
// and a missing server or device is a failed open, never a wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Interleaved little-endian PCM: 8-bit unsigned or 16-bit signed.
struct PcmFormat {
    uint32_t rate = 16000;
    uint16_t channels = 1;
    uint16_t bits = 16;

    uint32_t bytesPerSecond() const { return rate * channels * (bits / 8u); }
    uint32_t frameBytes() const { return channels * (bits / 8u); }
};

// 100 ms of 16 kHz mono 16-bit, the block of voice messages and calls.
inline constexpr size_t kAudioBlockBytes = 3200;

enum class AudioError {
    None,
    NoServer,  // no PulseAudio server answered in time
    NoDevice,  // the server has no default source or sink
    Failed,    // anything else the server refused
};

struct AudioStreamImpl;

class AudioStream {
  public:
    // The default source in 16 kHz mono 16-bit; recorded data arrives in
    // pieces of about `blockBytes`. Null with `error` set on failure.
    // With `corked` the stream connects paused and records nothing until
    // setCorked(false).
    static std::unique_ptr<AudioStream> openCapture(AudioError* error = nullptr,
                                                    size_t blockBytes = kAudioBlockBytes,
                                                    bool corked = false);
    // The default sink in `format`; the server holds about two blocks of
    // `blockBytes` ahead and starts playing once one block is queued.
    static std::unique_ptr<AudioStream> openPlayback(const PcmFormat& format,
                                                     AudioError* error = nullptr,
                                                     size_t blockBytes = kAudioBlockBytes);
    ~AudioStream();  // closes the stream; queued playback is dropped
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Capture: moves up to `cap` recorded bytes into `buf`, waiting at most one
    // block for the first. 0 when nothing came (or after interrupt), -1 once
    // the stream has failed. Recorded audio not read for 10 s is dropped.
    long read(char* buf, size_t cap);
    // Playback: queues as much of `data` as the server takes, waiting at most
    // one block for room. Bytes taken (0 when full or interrupted), -1 once failed.
    long write(const char* data, size_t len);
    // Playback: waits until everything queued has been played, at most `ms`.
    bool drain(int ms);
    // Any thread: the current and every later read, write or drain returns at once.
    void interrupt();
    // Capture: pauses or resumes recording without waiting for the server.
    // Resuming drops whatever was recorded before, and counts anew.
    void setCorked(bool corked);
    // Capture: the bytes recorded since the stream started or last resumed,
    // including those the server has captured but not yet handed over.
    uint64_t capturedBytes();
    // Capture: the bytes handed over since the stream started or last resumed.
    uint64_t deliveredBytes();
    bool failed() const;

  private:
    explicit AudioStream(std::unique_ptr<AudioStreamImpl> impl);
    std::unique_ptr<AudioStreamImpl> impl_;
};

// How long opening waits for the server before it counts as absent.
inline constexpr int kAudioConnectTimeoutMs = 2000;
