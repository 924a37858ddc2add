#include "media/call_audio.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "core/clock.h"
#include "core/events.h"
#include "media/call_playback_queue.h"
#include "media/call_state.h"
#include "media/call_timer.h"
#include "media/stop_tracker.h"
#include "platform/socket.h"
#include "platform/udp_exclusive.h"

int16_t softLimit(int16_t x) {
    const float y = std::tanh(3.0f * static_cast<float>(x) / 32768.0f) * 32767.0f;
    return static_cast<int16_t>(y);
}

CallAudioOpening::CallAudioOpening(CallAudioOpening&& o) noexcept
    : sock(std::exchange(o.sock, kInvalidSock)),
      devices(std::move(o.devices)),
      failure(o.failure) {}

CallAudioOpening::~CallAudioOpening() {
    if (sock != kInvalidSock) closeSock(sock);
}

namespace {

constexpr int64_t kReopenPauseMs = 250;

struct CallAudio {
    int sock = kInvalidSock;
    CallAudioPeer peer;
    CallDeviceOpener reopen;
    std::function<void(CallDeviceNews)> news;
    std::atomic<bool> running{true};
    PlaybackQueue queue;
    std::thread capture, receive, playback;

    // The capture and playback workers share the devices; whichever finds
    // them failed first reopens them while the other waits.
    std::mutex devMu;
    std::condition_variable devCv;
    std::shared_ptr<CallAudioDevices> devices;  // devMu
    uint64_t devicesGen = 0;                    // devMu: counts reopenings
    bool reopening = false;                     // devMu

    std::pair<std::shared_ptr<CallAudioDevices>, uint64_t> currentDevices() {
        std::lock_guard lock(devMu);
        return {devices, devicesGen};
    }
    void stop() {
        running = false;
        queue.close();
        std::lock_guard lock(devMu);
        devices->interrupt();
        devCv.notify_all();
    }
    // Waits up to `ms` unless the stream stops.
    void pause(int64_t ms) {
        std::unique_lock lock(devMu);
        devCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !running; });
    }
    std::shared_ptr<CallAudioDevices> reopenInTime() {
        const int64_t giveUp = tickMs() + callDeviceRetryMs();
        while (running) {
            // The peer hears nothing meanwhile, but must not take the call for gone.
            sendDatagram(sock, peer.ip, peer.port, std::string_view());
            if (std::shared_ptr<CallAudioDevices> fresh = reopen()) return fresh;
            if (tickMs() >= giveUp) break;
            pause(kReopenPauseMs);
        }
        return nullptr;
    }
    // A worker whose devices of generation `gen` failed. True once newer ones
    // run; false when the stream stops or they could not be reopened.
    bool recover(uint64_t gen) {
        std::unique_lock lock(devMu);
        if (devicesGen != gen) return running;
        if (reopening) {
            devCv.wait(lock, [&] { return !reopening || !running; });
            return running && devicesGen != gen;
        }
        reopening = true;
        lock.unlock();
        news(CallDeviceNews::Lost);
        std::shared_ptr<CallAudioDevices> fresh = reopenInTime();
        lock.lock();
        reopening = false;
        const bool back = fresh && running;
        if (back) {
            devices = std::move(fresh);
            ++devicesGen;
        }
        devCv.notify_all();
        lock.unlock();
        if (running) news(back ? CallDeviceNews::Back : CallDeviceNews::Gone);
        return back;
    }
};

std::shared_ptr<CallAudio> s_audio;  // window thread
StopTracker s_stops;
// Openings run on workers of their own, counted the same way: one per call
// set up by the user or its peer's answer, each bounded by the sound
// server's time limits. Safe to abandon at exit: they hold only the opening.
StopTracker s_openings;

void captureWorker(CallAudio& a) {
    char block[kCallBlockBytes];
    size_t have = 0;
    std::shared_ptr<CallAudioDevices> devices;
    uint64_t gen = 0;
    while (a.running) {
        // Between blocks, so devices the playback worker reopened are taken up.
        if (have == 0) std::tie(devices, gen) = a.currentDevices();
        const long got = devices->read(block + have, sizeof block - have);
        if (got < 0) {
            if (!a.recover(gen)) break;
            have = 0;
            continue;
        }
        have += static_cast<size_t>(got);
        if (have < sizeof block) continue;
        have = 0;
        auto* samples = reinterpret_cast<int16_t*>(block);
        const size_t count = sizeof block / 2;
        const bool muted = callSession().muted;
        for (size_t i = 0; i < count; ++i) samples[i] = muted ? 0 : softLimit(samples[i]);
        if (sendDatagram(a.sock, a.peer.ip, a.peer.port, std::string_view(block, sizeof block)))
            ++callSession().counters.audioSent;
    }
}

void receiveWorker(CallAudio& a) {
    std::string buf, from;
    while (a.running) {
        if (recvDatagram(a.sock, buf, from, 2048, 20) != 1 || from != a.peer.ip) continue;
        callSession().lastMediaTick = tickMs();
        ++callSession().counters.audioRecv;
        // Whole samples only; an empty datagram still shows the peer is there.
        const size_t n = std::min(buf.size(), kCallBlockBytes) & ~size_t{1};
        if (n > 0) a.queue.push(buf.data(), n);
    }
}

void playbackWorker(CallAudio& a) {
    std::string block;
    while (a.running) {
        if (!a.queue.pop(block)) continue;
        auto [devices, gen] = a.currentDevices();
        for (size_t done = 0; a.running && done < block.size();) {
            const long took = devices->write(block.data() + done, block.size() - done);
            if (took < 0) {
                if (!a.recover(gen)) return;
                break;  // the block is late by now
            }
            done += static_cast<size_t>(took);
        }
    }
}

}  // namespace

CallAudioOpening openCallAudio(const CallDeviceOpener& open) {
    CallAudioOpening o;
    s_stops.waitIdle();  // the last call lets its port and devices go quickly
    o.sock = openUdpExclusive(kCallAudioPort);
    if (o.sock == kInvalidSock) {
        o.failure = CallAudioFailure::PortBusy;
        return o;
    }
    o.devices = open();
    if (!o.devices) o.failure = CallAudioFailure::NoDevices;
    return o;
}

void openCallAudioAsync(CallDeviceOpener open, std::function<void(CallAudioOpening&)> done) {
    s_openings.stopOnWorker([open = std::move(open), done = std::move(done)]() mutable {
        auto opened = std::make_shared<CallAudioOpening>(openCallAudio(open));
        runOnWindowThread([opened, done = std::move(done)] { done(*opened); });
    });
}

void startCallAudio(CallAudioOpening opened, const CallAudioPeer& peer, CallDeviceOpener reopen,
                    std::function<void(CallDeviceNews)> news) {
    if (s_audio || opened.failure != CallAudioFailure::None) return;
    auto a = std::make_shared<CallAudio>();
    a->sock = std::exchange(opened.sock, kInvalidSock);
    a->peer = peer;
    a->devices = std::move(opened.devices);
    a->reopen = std::move(reopen);
    a->news = std::move(news);
    s_audio = a;
    a->capture = std::thread(captureWorker, std::ref(*a));
    a->receive = std::thread(receiveWorker, std::ref(*a));
    a->playback = std::thread(playbackWorker, std::ref(*a));
}

void stopCallAudio() {
    std::shared_ptr<CallAudio> a = std::move(s_audio);
    if (!a) return;
    a->stop();
    s_stops.stopOnWorker([a] {
        a->capture.join();
        a->receive.join();
        a->playback.join();
        a->devices.reset();
        closeSock(a->sock);
    });
}

bool callAudioRunning() {
    return s_audio != nullptr;
}

void waitCallAudioStopped() {
    s_openings.waitIdle();
    s_stops.waitIdle();
}
