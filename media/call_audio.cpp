#include "media/call_audio.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/clock.h"
#include "media/call_playback_queue.h"
#include "media/call_state.h"
#include "media/stop_tracker.h"
#include "platform/socket.h"
#include "platform/udp_exclusive.h"

int16_t softLimit(int16_t x) {
    const float y = std::tanh(3.0f * static_cast<float>(x) / 32768.0f) * 32767.0f;
    return static_cast<int16_t>(y);
}

namespace {

struct CallAudio {
    int sock = kInvalidSock;
    std::string peerIp;
    int peerPort = kCallAudioPort;
    std::unique_ptr<CallAudioDevices> devices;
    std::atomic<bool> running{true};
    PlaybackQueue queue;
    std::thread capture, receive, playback;
};

std::shared_ptr<CallAudio> s_audio;  // window thread
StopTracker s_stops;

void captureWorker(CallAudio& a) {
    char block[kCallBlockBytes];
    size_t have = 0;
    while (a.running) {
        const long got = a.devices->read(block + have, sizeof block - have);
        if (got < 0) break;
        have += static_cast<size_t>(got);
        if (have < sizeof block) continue;
        have = 0;
        auto* samples = reinterpret_cast<int16_t*>(block);
        const size_t count = sizeof block / 2;
        const bool muted = callSession().muted;
        for (size_t i = 0; i < count; ++i) samples[i] = muted ? 0 : softLimit(samples[i]);
        if (sendDatagram(a.sock, a.peerIp, a.peerPort, std::string_view(block, sizeof block)))
            ++callSession().counters.audioSent;
    }
}

void receiveWorker(CallAudio& a) {
    std::string buf, from;
    while (a.running) {
        if (recvDatagram(a.sock, buf, from, 2048, 20) != 1 || from != a.peerIp) continue;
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
        for (size_t done = 0; a.running && done < block.size();) {
            const long took = a.devices->write(block.data() + done, block.size() - done);
            if (took < 0) return;
            done += static_cast<size_t>(took);
        }
    }
}

}  // namespace

bool startCallAudio(const std::string& peerIp, int peerPort) {
    if (s_audio) return true;
    s_stops.waitIdle();  // the last call lets its port and devices go quickly
    const int sock = openUdpExclusive(kCallAudioPort);
    if (sock == kInvalidSock) return false;
    std::unique_ptr<CallAudioDevices> devices = callSession().openAudioDevices();
    if (!devices) {
        closeSock(sock);
        return false;
    }
    auto a = std::make_shared<CallAudio>();
    a->sock = sock;
    a->peerIp = peerIp;
    a->peerPort = peerPort;
    a->devices = std::move(devices);
    s_audio = a;
    a->capture = std::thread(captureWorker, std::ref(*a));
    a->receive = std::thread(receiveWorker, std::ref(*a));
    a->playback = std::thread(playbackWorker, std::ref(*a));
    return true;
}

void stopCallAudio() {
    std::shared_ptr<CallAudio> a = std::move(s_audio);
    if (!a) return;
    a->running = false;
    a->queue.close();
    a->devices->interrupt();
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

void waitCallAudioStopped() { s_stops.waitIdle(); }
