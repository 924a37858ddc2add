/*
 * Bridges PulseAudio's asynchronous callbacks to blocking calls with short deadlines, for one
 * recording or playback stream. openStream starts the loop thread, connects the context and then
 * the stream, and waits for each to become ready. From then on the capture callback fills
 * `recorded`, which read() empties, while write() hands its data straight to the server and uses
 * the writable callback as a wake-up. `failed` and `interrupted` stay set once raised, so they cut
 * short the waits of later calls too. A resume flushes first, and until the flush is confirmed the
 * recorded bytes and both counters stay hidden.
 */
#include "platform/audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

using Clock = std::chrono::steady_clock;

// The stream lives on a PulseAudio main loop thread of its own. Its callbacks
// run there with the loop's lock held and only record what happened under
// `mu`; callers wait on `cv` without the loop's lock, so a wait is bounded by
// a deadline of ours rather than by the server. Lock order: loop lock, then mu.
struct AudioStreamImpl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    PcmFormat format;
    std::chrono::microseconds block{100000};
    size_t keepBytes = 0;  // recorded bytes kept for a slow reader

    std::mutex mu;
    std::condition_variable cv;
    pa_context_state_t ctxState = PA_CONTEXT_UNCONNECTED;
    pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
    bool failed = false;
    bool interrupted = false;
    // Raised by onWritable; write() compares it with a value taken earlier, so a callback that
    // comes before the wait begins still counts.
    uint64_t writeGen = 0;
    bool drained = false;
    std::string recorded;
    uint64_t delivered = 0;  // recorded bytes handed over since the start or last resume
    // From a resume until the server confirms the flush before it: what
    // arrives until then was captured before the pause.
    bool resuming = false;

    // Callbacks are detached and both objects released under the loop lock, so no callback can run
    // on this object while it is being torn down. The lock must be given up before the stop, which
    // joins the loop thread: that thread could not finish while waiting for the lock. The null
    // tests are for an openStream that gave up halfway.
    ~AudioStreamImpl() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Call with mu held. Wakes all waiters, so that none sits out its deadline.
    void markFailed() {
        failed = true;
        cv.notify_all();
    }

    // Waits until `done` holds (under mu) or the deadline passes.
    template <class Pred>
    bool waitUntil(Clock::time_point deadline, Pred done) {
        // `done` runs with mu held and must not lock it again. Its last value is the result, so a
        // condition met right at the deadline still counts.
        std::unique_lock lock(mu);
        return cv.wait_until(lock, deadline, done);
    }
};

namespace {

void onContextState(pa_context* c, void* user) {
    auto* s = static_cast<AudioStreamImpl*>(user);
    const pa_context_state_t state = pa_context_get_state(c);
    std::lock_guard lock(s->mu);
    s->ctxState = state;
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) s->markFailed();
    s->cv.notify_all();
}

void onStreamState(pa_stream* st, void* user) {
    auto* s = static_cast<AudioStreamImpl*>(user);
    const pa_stream_state_t state = pa_stream_get_state(st);
    std::lock_guard lock(s->mu);
    s->streamState = state;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) s->markFailed();
    s->cv.notify_all();
}

void onReadable(pa_stream* st, size_t, void* user) {
    auto* s = static_cast<AudioStreamImpl*>(user);
    const void* data = nullptr;
    size_t n = 0;
    // Each peek shows one fragment, which has to be dropped before the next can be seen. n == 0
    // means the buffer is empty, and then there is nothing to drop.
    while (pa_stream_readable_size(st) > 0 && pa_stream_peek(st, &data, &n) == 0 && n > 0) {
        {
            std::lock_guard lock(s->mu);
            // A hole in the recording reads as silence.
            if (data) s->recorded.append(static_cast<const char*>(data), n);
            else s->recorded.append(n, '\0');
            // Counted before the trimming below, so `delivered` includes bytes that a slow reader
            // loses.
            s->delivered += n;
            if (s->recorded.size() > s->keepBytes)
                s->recorded.erase(0, s->recorded.size() - s->keepBytes);
        }
        pa_stream_drop(st);
    }
    std::lock_guard lock(s->mu);
    s->cv.notify_all();
}

void onFlushed(pa_stream*, int, void* user) {
    auto* s = static_cast<AudioStreamImpl*>(user);
    std::lock_guard lock(s->mu);
    s->recorded.clear();
    s->delivered = 0;
    s->resuming = false;
    s->cv.notify_all();
}

void onWritable(pa_stream*, size_t, void* user) {
    auto* s = static_cast<AudioStreamImpl*>(user);
    std::lock_guard lock(s->mu);
    ++s->writeGen;
    s->cv.notify_all();
}

void onDrained(pa_stream*, int, void* user) {
    auto* s = static_cast<AudioStreamImpl*>(user);
    std::lock_guard lock(s->mu);
    s->drained = true;
    s->cv.notify_all();
}

bool supported(const PcmFormat& f) {
    return (f.bits == 8 || f.bits == 16) && f.channels >= 1 && f.channels <= 2 && f.rate >= 1000 &&
           f.rate <= 192000;
}

// Connects a context and a stream; on failure `error` says why.
std::unique_ptr<AudioStreamImpl> openStream(bool capture, const PcmFormat& format,
                                            size_t blockBytes, bool corked, AudioError& error) {
    error = AudioError::Failed;
    // At least one whole frame, or `block` further down would round to zero.
    if (!supported(format) || blockBytes < format.frameBytes()) return nullptr;
    auto s = std::make_unique<AudioStreamImpl>();
    s->format = format;
    // 3200 bytes at 32000 bytes per second give 3200 * 1000000 / 32000 = 100000 us, the longest
    // that one read or write waits.
    s->block = std::chrono::microseconds(blockBytes * 1000000ull / format.bytesPerSecond());
    s->keepBytes = size_t{10} * format.bytesPerSecond();
    s->loop = pa_threaded_mainloop_new();
    if (!s->loop) return nullptr;
    if (pa_threaded_mainloop_start(s->loop) < 0) {
        // Freed and nulled here, because the destructor would otherwise lock and stop a loop whose
        // thread did not start.
        pa_threaded_mainloop_free(s->loop);
        s->loop = nullptr;
        return nullptr;
    }
    // Both waits share this deadline: if the context takes 1500 of the 2000 ms, the stream has 500
    // left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAudioConnectTimeoutMs);

    pa_threaded_mainloop_lock(s->loop);
    s->ctx = pa_context_new(pa_threaded_mainloop_get_api(s->loop), "Parlora");
    bool started = false;
    if (s->ctx) {
        pa_context_set_state_callback(s->ctx, onContextState, s.get());
        // No autospawn: a missing server is reported, not started behind the user's back.
        started = pa_context_connect(s->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(s->loop);
    // `error` is set ahead of each stage, so an early return reports the stage it left: from here
    // a refused, failed or late connection is NoServer.
    error = AudioError::NoServer;
    if (!started) return nullptr;
    if (!s->waitUntil(deadline, [&] { return s->ctxState == PA_CONTEXT_READY || s->failed; }) ||
        s->failed)
        return nullptr;

    pa_sample_spec sampleFormat{};
    sampleFormat.format = format.bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = format.rate;
    sampleFormat.channels = static_cast<uint8_t>(format.channels);
    // Cut to whole frames: 3201 bytes with 2-byte frames become 3200, so playback aims at 6400
    // queued bytes and starts at 3200. A field set to -1 leaves the choice to the server.
    const auto block = static_cast<uint32_t>(blockBytes - blockBytes % format.frameBytes());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = capture ? static_cast<uint32_t>(-1) : 2 * block;
    attr.prebuf = capture ? static_cast<uint32_t>(-1) : block;
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = capture ? block : static_cast<uint32_t>(-1);

    pa_threaded_mainloop_lock(s->loop);
    s->stream = pa_stream_new(s->ctx, capture ? "recording" : "playback", &sampleFormat, nullptr);
    int rc = -1;
    if (s->stream) {
        // The callbacks go in before the connect and under the loop lock, so no state change or
        // first fragment is missed.
        pa_stream_set_state_callback(s->stream, onStreamState, s.get());
        const auto flags = PA_STREAM_ADJUST_LATENCY;
        if (capture) {
            pa_stream_set_read_callback(s->stream, onReadable, s.get());
            // Timing lets capturedBytes count what the server holds still.
            const auto recordFlags = static_cast<pa_stream_flags_t>(
                flags | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                (corked ? PA_STREAM_START_CORKED : 0));
            rc = pa_stream_connect_record(s->stream, nullptr, &attr, recordFlags);
        } else {
            pa_stream_set_write_callback(s->stream, onWritable, s.get());
            rc = pa_stream_connect_playback(s->stream, nullptr, &attr, flags, nullptr, nullptr);
        }
    }
    pa_threaded_mainloop_unlock(s->loop);
    error = AudioError::Failed;
    if (rc < 0) return nullptr;
    const bool ready =
        s->waitUntil(deadline, [&] { return s->streamState == PA_STREAM_READY || s->failed; });
    if (ready && !s->failed) {
        error = AudioError::None;
        return s;
    }
    if (!ready) {
        error = AudioError::NoServer;
        return nullptr;
    }
    // The stream failed within the deadline, so the context's error code can tell a missing device
    // from other causes. Reading it needs the loop lock, since the loop thread works on the
    // context too.
    pa_threaded_mainloop_lock(s->loop);
    const int why = pa_context_errno(s->ctx);
    pa_threaded_mainloop_unlock(s->loop);
    error = why == PA_ERR_NOENTITY ? AudioError::NoDevice : AudioError::Failed;
    return nullptr;
}

}  // namespace

AudioStream::AudioStream(std::unique_ptr<AudioStreamImpl> impl) : impl_(std::move(impl)) {}
AudioStream::~AudioStream() = default;

std::unique_ptr<AudioStream> AudioStream::openCapture(AudioError* error, size_t blockBytes,
                                                      bool corked) {
    AudioError why;
    auto s = openStream(true, PcmFormat{}, blockBytes, corked, why);
    if (error) *error = why;
    return s ? std::unique_ptr<AudioStream>(new AudioStream(std::move(s))) : nullptr;
}

std::unique_ptr<AudioStream> AudioStream::openPlayback(const PcmFormat& format, AudioError* error,
                                                       size_t blockBytes) {
    AudioError why;
    auto s = openStream(false, format, blockBytes, false, why);
    if (error) *error = why;
    return s ? std::unique_ptr<AudioStream>(new AudioStream(std::move(s))) : nullptr;
}

// Buffered data comes before both flags: after a failure or an interrupt, calls still return what
// is left, and -1 or 0 follows once it is used up. With 5000 bytes waiting and a `cap` of 3200,
// two calls give 3200 and 1800. During a resume the buffer counts as empty.
long AudioStream::read(char* buf, size_t cap) {
    auto& s = *impl_;
    std::unique_lock lock(s.mu);
    s.cv.wait_for(lock, s.block, [&] {
        return (!s.resuming && !s.recorded.empty()) || s.interrupted || s.failed;
    });
    if (!s.resuming && !s.recorded.empty()) {
        const size_t n = std::min(cap, s.recorded.size());
        s.recorded.copy(buf, n);
        s.recorded.erase(0, n);
        return static_cast<long>(n);
    }
    return s.failed ? -1 : 0;
}

// Without room for a whole frame it waits for onWritable and tries again until one block's time is
// up. With 2-byte frames and ample room, 5 bytes give 4, and the caller has to bring the fifth
// again. Less than one frame returns 0 at once, since no amount of room would help.
long AudioStream::write(const char* data, size_t len) {
    auto& s = *impl_;
    const auto deadline = Clock::now() + s.block;
    const size_t frame = s.format.frameBytes();
    for (;;) {
        pa_threaded_mainloop_lock(s.loop);
        uint64_t gen;
        {
            std::lock_guard lock(s.mu);
            if (s.failed || s.interrupted) {
                pa_threaded_mainloop_unlock(s.loop);
                return s.failed ? -1 : 0;
            }
            // Taken under the loop lock, which the loop thread holds when it calls onWritable.
            // Room that opens after the size check therefore moves writeGen past `gen`, and the
            // wait below ends at once.
            gen = s.writeGen;
        }
        const size_t room = pa_stream_writable_size(s.stream);
        // This is PulseAudio's error value; the std::min below would take it for unlimited room.
        if (room == static_cast<size_t>(-1)) {
            pa_threaded_mainloop_unlock(s.loop);
            return -1;
        }
        size_t n = std::min(room, len);
        n -= n % frame;
        if (n > 0 || len < frame) {
            const int rc = n > 0 ? pa_stream_write(s.stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) : 0;
            pa_threaded_mainloop_unlock(s.loop);
            return rc < 0 ? -1 : static_cast<long>(n);
        }
        pa_threaded_mainloop_unlock(s.loop);
        if (!s.waitUntil(deadline, [&] { return s.writeGen != gen || s.interrupted || s.failed; }))
            return 0;
    }
}

bool AudioStream::drain(int ms) {
    auto& s = *impl_;
    pa_threaded_mainloop_lock(s.loop);
    {
        std::lock_guard lock(s.mu);
        // Reset before the request and under the loop lock, so an earlier drain's result is not
        // taken for this one and a quick answer is not wiped.
        s.drained = false;
    }
    pa_operation* op = pa_stream_drain(s.stream, onDrained, &s);
    pa_threaded_mainloop_unlock(s.loop);
    if (!op) return false;
    const bool done = s.waitUntil(Clock::now() + std::chrono::milliseconds(ms),
                                  [&] { return s.drained || s.interrupted || s.failed; });
    pa_threaded_mainloop_lock(s.loop);
    bool ok;
    {
        std::lock_guard lock(s.mu);
        // An interrupt or a failure ends the wait with `drained` still false, so the caller gets
        // false as after a timeout.
        ok = done && s.drained;
    }
    // A drain still pending must not call back into a stream that is going away.
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(s.loop);
    return ok;
}

void AudioStream::interrupt() {
    std::lock_guard lock(impl_->mu);
    impl_->interrupted = true;
    impl_->cv.notify_all();
}

void AudioStream::setCorked(bool corked) {
    auto& s = *impl_;
    pa_threaded_mainloop_lock(s.loop);
    if (!corked) {
        // What the server recorded before the pause belongs to no recording,
        // also what is on its way still: all of it arrives before the flush's answer.
        pa_operation* op = pa_stream_flush(s.stream, onFlushed, &s);
        std::lock_guard lock(s.mu);
        // onFlushed cannot run before this, because the loop lock is held until the end. If its
        // answer came first, the flag would be set afterwards and hide the recording until another
        // resume. Without an operation no answer will come, so the flag stays down.
        s.resuming = op != nullptr;
        if (op) pa_operation_unref(op);
    }
    if (pa_operation* op = pa_stream_cork(s.stream, corked ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(s.loop);
}

uint64_t AudioStream::capturedBytes() {
    auto& s = *impl_;
    pa_threaded_mainloop_lock(s.loop);
    pa_usec_t latency = 0;
    int negative = 0;
    // Without timing data from the server the latency is unknown, and the count falls back to
    // `delivered`.
    const bool known = pa_stream_get_latency(s.stream, &latency, &negative) == 0 && !negative;
    pa_threaded_mainloop_unlock(s.loop);
    std::lock_guard lock(s.mu);
    if (s.resuming) return 0;
    if (!known) return s.delivered;
    const uint64_t frame = s.format.frameBytes();
    // Rounded down to whole frames: 25050 us at 32000 bytes per second are 801 bytes, of which 800
    // count with 2-byte frames.
    const uint64_t held = latency * s.format.bytesPerSecond() / 1000000 / frame * frame;
    // The latency is what the server has captured and not handed over yet.
    return s.delivered + held;
}

uint64_t AudioStream::deliveredBytes() {
    std::lock_guard lock(impl_->mu);
    return impl_->resuming ? 0 : impl_->delivered;
}

bool AudioStream::failed() const {
    std::lock_guard lock(impl_->mu);
    return impl_->failed;
}
