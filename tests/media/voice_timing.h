// Where a voice clip sits on the microphone's timeline. A reference capture
// stream runs beside the recorder the whole time; a tone that starts 20 ms
// after the press is found both in the reference and in the clip, which
// places the clip's first and last samples against the press and the
// release. Shared by the voice tests and the voice benchmark.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/files.h"
#include "core/paths.h"
#include "media/voice.h"
#include "platform/audio.h"
#include "platform/wav.h"
#include "tests/support/pulse_server.h"

struct ClipTiming {
    std::string why;  // empty when measured
    // Positive: that much of the start or end is missing from the clip;
    // negative: the clip holds sound from before the press or after the release.
    double pressToFirstMs = 0;
    double releaseToLastMs = 0;
};

class VoiceClipProbe {
  public:
    // Call before any other audio stream opens: the tone player's stream is
    // pointed at the microphone's feed through the environment.
    explicit VoiceClipProbe(const PulseServer& pulse) {
        pulse.useInThisProcess();
        ::setenv("PULSE_SINK", "micfeed", 1);
        reference_ = AudioStream::openCapture(nullptr, 640);
        tone_ = AudioStream::openPlayback(PcmFormat{}, nullptr, 320);
        ::unsetenv("PULSE_SINK");  // read once, as the stream's context started
    }
    bool ok() const { return reference_ && tone_; }

    // Presses, starts the tone 20 ms later, releases after `holdMs`, and
    // places the clip the recorder wrote.
    ClipTiming record(int holdMs) {
        using namespace std::chrono;
        ClipTiming t;
        const size_t clipsBefore = clipCount();
        if (!waitForSilence()) return {"the microphone never fell silent"};
        const uint64_t pressAt = reference_->capturedBytes();
        const auto pressed = steady_clock::now();
        startVoiceRecord();
        std::this_thread::sleep_until(pressed + milliseconds(20));
        std::thread player([this] { play(tonePcm(1500)); });
        std::this_thread::sleep_until(pressed + milliseconds(holdMs));
        const uint64_t releaseAt = reference_->capturedBytes();
        stopVoiceRecord();
        player.join();
        const std::string clip = waitForClip(clipsBefore);
        takeReference();
        if (clip.empty()) return {"no clip was written"};
        const long inClip = onset(clip, 0);
        const long inReference = onset(referencePcm_, pressAt);
        if (inClip < 0 || inReference < 0) return {"the tone was not found"};
        const long clipStart = inReference - inClip;
        const long clipEnd = clipStart + static_cast<long>(clip.size());
        t.pressToFirstMs = (clipStart - static_cast<long>(pressAt)) / 32.0;
        t.releaseToLastMs = (static_cast<long>(releaseAt) - clipEnd) / 32.0;
        return t;
    }

  private:
    static std::string sentDir() { return appDataDir() + "/sent"; }
    static size_t clipCount() {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(sentDir(), ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }
    // The samples of the newest clip once one more exists, waiting up to 3 s.
    static std::string waitForClip(size_t before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (clipCount() <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::filesystem::path newest;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(sentDir(), ec))
            if (newest.empty() || e.path().string() > newest.string()) newest = e.path();
        const auto wav = readWavFile(newest.string());
        const auto bytes = readFileBytes(newest.string());
        if (!wav || !bytes) return {};
        return bytes->substr(wav->offset, wav->bytes);
    }
    // Until the reference's last 100 ms are silent (the last tone has gone
    // through), at most 3 s.
    bool waitForSilence() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            takeReference();
            const size_t tail = 3200;
            if (referencePcm_.size() >= tail &&
                onset(referencePcm_, referencePcm_.size() - tail) < 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Reads what the reference has recorded so far (it records on: a read
    // that does not fill the buffer has emptied it).
    void takeReference() {
        char buf[kAudioBlockBytes];
        for (long n = sizeof buf; n == static_cast<long>(sizeof buf);) {
            n = reference_->read(buf, sizeof buf);
            if (n > 0) referencePcm_.append(buf, static_cast<size_t>(n));
        }
    }
    void play(const std::string& pcm) {
        for (size_t at = 0; at < pcm.size();) {
            const long n = tone_->write(pcm.data() + at, pcm.size() - at);
            if (n < 0) return;
            at += static_cast<size_t>(n);
        }
        tone_->drain(3000);
    }
    static std::string tonePcm(int ms) {
        std::string out;
        for (int i = 0; i < 16 * ms; ++i) {
            const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 500 * i / 16000));
            out.push_back(static_cast<char>(v & 0xff));
            out.push_back(static_cast<char>((v >> 8) & 0xff));
        }
        return out;
    }
    // The byte index of the first loud sample at or after `from`, or -1.
    static long onset(const std::string& pcm, size_t from) {
        for (size_t i = from / 2 * 2; i + 1 < pcm.size(); i += 2) {
            const auto v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) |
                                                (static_cast<uint8_t>(pcm[i + 1]) << 8));
            if (std::abs(v) > 2000) return static_cast<long>(i);
        }
        return -1;
    }

    std::unique_ptr<AudioStream> reference_, tone_;
    std::string referencePcm_;
};
