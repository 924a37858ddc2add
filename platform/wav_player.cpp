#include "platform/wav_player.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wav.h"

namespace {

struct Playback {
    std::unique_ptr<AudioStream> stream;  // lives as long as the record
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
};

std::mutex g_playMu;
std::shared_ptr<Playback> g_current;

void feed(std::shared_ptr<Playback> play, std::FILE* f, WavData wav, std::function<void()> onEnd) {
    // About 100 ms per piece, in whole frames.
    const size_t frame = wav.format.frameBytes();
    const size_t piece = std::max<size_t>(frame, wav.format.bytesPerSecond() / 10 / frame * frame);
    std::vector<char> buf(piece);
    uint64_t left = wav.bytes;
    bool ok = std::fseek(f, static_cast<long>(wav.offset), SEEK_SET) == 0;
    while (ok && left > 0 && !play->stop) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, piece));
        size_t got = std::fread(buf.data(), 1, want, f);
        got -= got % frame;
        if (got == 0) break;
        left -= got;
        // A full server queue makes write return 0 after one block: try again.
        for (size_t at = 0; at < got && !play->stop;) {
            const long n = play->stream->write(buf.data() + at, got - at);
            if (n < 0) {
                ok = false;
                break;
            }
            at += static_cast<size_t>(n);
        }
        if (!ok) break;
    }
    std::fclose(f);
    // What is queued is at most a second; a stopped clip is dropped at once.
    if (ok && !play->stop) play->stream->drain(3000);
    play->done = true;
    if (ok && !play->stop && onEnd) onEnd();
}

}  // namespace

bool playWavAsync(const std::string& path, AudioError* error, std::function<void()> onEnd) {
    stopWavPlayback();
    if (error) *error = AudioError::None;
    const auto wav = readWavFile(path);
    if (!wav) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    auto play = std::make_shared<Playback>();
    // A clip wants no low latency: half a second per block keeps a second
    // queued, so a feeder late on a busy machine does not pause the sound.
    const size_t frame = wav->format.frameBytes();
    const size_t block = std::max<size_t>(frame, wav->format.bytesPerSecond() / 2 / frame * frame);
    play->stream = AudioStream::openPlayback(wav->format, error, block);
    if (!play->stream) {
        std::fclose(f);
        return false;
    }
    {
        std::lock_guard lock(g_playMu);
        g_current = play;
    }
    // One clip at a time: starting one stopped the last, whose feeder ends
    // within a piece. Safe to abandon at exit: it only reads the clip and
    // writes to the sound server.
    std::thread(feed, play, f, *wav, std::move(onEnd)).detach();
    return true;
}

void stopWavPlayback() {
    std::shared_ptr<Playback> play;
    {
        std::lock_guard lock(g_playMu);
        play.swap(g_current);
    }
    if (!play) return;
    play->stop = true;
    play->stream->interrupt();
}

bool wavPlaying() {
    std::lock_guard lock(g_playMu);
    return g_current && !g_current->done;
}
