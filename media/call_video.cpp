/*
 * Carries a call's video over one UDP socket with two threads: the camera worker shows captured
 * pictures locally and sends them as paced JPEG chunks, and the receive worker assembles the
 * peer's chunks into frames. Starting, stopping and the camera buttons belong to the window
 * thread, which reaches the workers through atomics and the open camera through sourceMu. Pictures
 * go to the session under framesMu. Stopping clears running, shuts the camera down to end a
 * waiting read, and leaves the joins and the socket's closing to another thread, for which the
 * next start waits.
 */
#include "media/call_video.h"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/toast.h"
#include "media/call_state.h"
#include "media/call_ui.h"
#include "media/stop_tracker.h"
#include "media/video_chunks.h"
#include "media/video_pacer.h"
#include "platform/camera.h"
#include "platform/frame_decode.h"
#include "platform/socket.h"
#include "platform/udp_exclusive.h"

namespace {

struct CallVideo {
    int sock = kInvalidSock;
    std::string peerIp;
    int peerPort = kCallVideoPort;
    std::atomic<bool> running{true};
    std::atomic<bool> switchAsked{false};  // the switch button, for the camera worker
    std::thread receiver, camera;
    std::mutex sourceMu;  // the open camera, between its worker and the window thread
    Camera* source = nullptr;
    uint32_t frameCounter = 0;
};

std::shared_ptr<CallVideo> s_video;          // window thread
std::atomic<CallVideo*> s_current{nullptr};  // for the workers' "still current?"
StopTracker s_stops;

// Handed to the pacer in microseconds; a gap of 80 ms means at most 12.5 frames a second.
constexpr int64_t kMinSendGapMs = 80;
// How long a camera read waits when no frame is waiting to be sent.
constexpr int64_t kIdleReadWaitUs = 200'000;
// The receive wait, short so a stopped stream frees its port quickly.
constexpr int kReceiveWaitMs = 100;

void publishSource(CallVideo& v, Camera* cam) {
    std::lock_guard lock(v.sourceMu);
    v.source = cam;
}

std::unique_ptr<Camera> openCamera(CallVideo& v, int index) {
    std::unique_ptr<Camera> cam = Camera::open(index);
    // Publishing comes before the check below: a stop either finds the camera here and shuts it
    // down, or has already cleared running.
    publishSource(v, cam.get());
    // A stop that came while it opened must still find it stopped.
    if (cam && !v.running) cam->shutdown();
    return cam;
}

void releaseCamera(CallVideo& v, std::unique_ptr<Camera>& cam) {
    // Withdrawn first, so the window thread cannot call shutdown on a camera being destroyed.
    publishSource(v, nullptr);
    cam.reset();
}

std::string cameraName(const std::vector<CameraInfo>& cams, int index) {
    const std::string& n = cams[index].name;
    return n.empty() ? "摄像头" : n;
}

void switchCamera(CallVideo& v, std::unique_ptr<Camera>& cam, const std::vector<CameraInfo>& cams,
                  int& current) {
    v.switchAsked = false;
    releaseCamera(v, cam);
    // Wraps round: with three cameras, index 2 is followed by 0. cams must not be empty.
    const int next = (current + 1) % static_cast<int>(cams.size());
    cam = openCamera(v, next);
    if (cam) {
        postToast("已切换到" + cameraName(cams, next));
        current = next;
    } else {
        // current still names the old camera here; if that fails too, cam stays null and the
        // worker idles.
        cam = openCamera(v, current);
        postToast(cam ? "切换摄像头失败，已恢复原摄像头" : "摄像头打开失败");
    }
    requestCallRepaint();
}

void sendFrame(CallVideo& v, const Bitmap& frame) {
    const std::string jpeg = jpegToMemory(frame, 75);
    // The number is used up only when there are chunks to send, so a picture that yields none
    // leaves no gap; the first frame sent is 1.
    std::vector<std::string> chunks = chunkFrame(v.frameCounter + 1, jpeg);
    if (chunks.empty()) return;
    ++v.frameCounter;
    for (const std::string& d : chunks) sendDatagram(v.sock, v.peerIp, v.peerPort, d);
    ++callSession().counters.framesSent;
}

int64_t tickUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void cameraWorker(std::shared_ptr<CallVideo> vp) {
    pthread_setname_np(pthread_self(), "call-camera");
    CallVideo& v = *vp;
    CallSession& call = callSession();
    const std::vector<CameraInfo> cams = listCameras();
    call.cameras = static_cast<int>(cams.size());
    int current = 0;
    std::unique_ptr<Camera> cam;
    if (!cams.empty()) cam = openCamera(v, 0);
    // The newest frame not sent yet; the read waits no longer than its turn.
    FramePacer pacer(kMinSendGapMs * 1000);
    Bitmap waiting;
    CameraFrame frame;
    while (v.running) {
        if (!cam) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const auto wait = std::chrono::microseconds(pacer.waitFor(tickUs(), kIdleReadWaitUs));
        const Camera::Read r = cam->read(frame, wait);
        // The window thread ends a waiting read with shutdown, for a stop or for a switch. The
        // checks below sort out these two first; a failure that is neither ends this worker, while
        // receiving goes on.
        if (r == Camera::Read::Failed || v.switchAsked) {
            if (!v.running) break;
            if (v.switchAsked && cams.size() >= 2) {
                pacer.drop();  // the last camera's frame stays unsent
                switchCamera(v, cam, cams, current);
                continue;
            }
            v.switchAsked = false;
            if (r == Camera::Read::Failed) break;
        }
        if (r == Camera::Read::Frame) {
            waiting =
                bitmapFromPixels(frame.width, frame.height, frame.width * 4, frame.bgrx.data());
            {
                std::lock_guard lock(call.framesMu);
                // stopCallVideo clears running before it empties the pictures under this lock, so
                // a late frame cannot reappear after the stop.
                if (v.running) call.localFrame = waiting;
            }
            pacer.arrived();
            requestCallRepaint();
        }
        // With the camera off the own picture is still refreshed, but its frame is not sent.
        if (!call.camOn) pacer.drop();
        if (pacer.takeDue(tickUs())) sendFrame(v, waiting);
    }
    releaseCamera(v, cam);
    if (CallVideo* cur = s_current.load(); cur == &v || cur == nullptr) call.cameras = 0;
}

void showRemoteFrame(CallVideo& v, const std::string& jpeg) {
    CallSession& call = callSession();
    Bitmap frame = decodeFrameWithin(jpeg, kCameraMaxWidth, kCameraMaxHeight);
    if (frame.isNull()) {
        ++call.counters.chunksBad;
        return;
    }
    ++call.counters.framesRecv;
    {
        std::lock_guard lock(call.framesMu);
        if (!v.running) return;
        call.remoteFrame = std::move(frame);
        // A whole picture shows that the peer's camera is on, even if its announcement was lost.
        call.remoteCamOff = false;
    }
    requestCallRepaint();
}

void receiveWorker(std::shared_ptr<CallVideo> vp) {
    pthread_setname_np(pthread_self(), "call-video-rx");
    CallVideo& v = *vp;
    CallSession& call = callSession();
    FrameAssembler assembler;
    std::string buf, from;
    while (v.running) {
        if (recvDatagram(v.sock, buf, from, 2048, kReceiveWaitMs) != 1) continue;
        // Datagrams from other addresses are skipped before lastMediaTick is set, so only the
        // peer's keep the connection looking alive.
        if (from != v.peerIp || buf.size() < kVideoHeaderBytes) continue;
        const int64_t now = tickMs();
        call.lastMediaTick = now;
        switch (assembler.feed(buf, now)) {
            case FrameAssembler::Outcome::CamOn:
                call.remoteCamOff = false;
                requestCallRepaint();
                break;
            case FrameAssembler::Outcome::CamOff:
                call.remoteCamOff = true;
                requestCallRepaint();
                break;
            case FrameAssembler::Outcome::Late:
                ++call.counters.chunksLate;
                break;
            case FrameAssembler::Outcome::Bad:
                ++call.counters.chunksBad;
                break;
            case FrameAssembler::Outcome::Complete:
                showRemoteFrame(v, assembler.takeFrame());
                break;
            default:
                break;
        }
    }
}

}  // namespace

bool startCallVideo(const std::string& peerIp, int peerPort) {
    // A second start changes nothing, not even the peer's address.
    if (s_video) return true;
    s_stops.waitIdle();  // the last call's socket is let go within a fraction of a second
    const int sock = openUdpExclusive(kCallVideoPort);
    if (sock == kInvalidSock) return false;
    auto v = std::make_shared<CallVideo>();
    v->sock = sock;
    v->peerIp = peerIp;
    v->peerPort = peerPort > 0 ? peerPort : kCallVideoPort;
    callSession().camOn = true;
    callSession().remoteCamOff = false;
    s_video = v;
    s_current = v.get();
    // Socket and peer are set before the threads start, so the workers read them without a lock.
    v->receiver = std::thread(receiveWorker, v);
    v->camera = std::thread(cameraWorker, v);
    return true;
}

void stopCallVideo() {
    // Moving out leaves s_video null, so callVideoRunning is false at once and a second stop
    // returns below.
    std::shared_ptr<CallVideo> v = std::move(s_video);
    if (!v) return;
    s_current = nullptr;
    v->running = false;
    {
        std::lock_guard lock(v->sourceMu);
        if (v->source) v->source->shutdown();
    }
    {
        CallSession& call = callSession();
        std::lock_guard lock(call.framesMu);
        call.localFrame = Bitmap();
        call.remoteFrame = Bitmap();
    }
    // Both workers use the socket, so it is closed only after both joins; joining elsewhere keeps
    // the window thread from waiting for them.
    s_stops.stopOnWorker([v] {
        v->camera.join();
        v->receiver.join();
        closeSock(v->sock);
    });
}

bool callVideoRunning() {
    return s_video != nullptr;
}

void waitCallVideoStopped() { s_stops.waitIdle(); }

void toggleCamera() {
    std::atomic<bool>& camOn = callSession().camOn;
    camOn = !camOn;
    if (s_video) {
        const std::string d = cameraControlDatagram(camOn);
        // UDP may lose any one datagram, so the new state is sent three times.
        for (int i = 0; i < 3; ++i)
            sendDatagram(s_video->sock, s_video->peerIp, s_video->peerPort, d);
    }
}

void requestCameraSwitch() {
    if (!s_video || callSession().cameras < 2) return;
    // Set before the shutdown: the worker's read then fails, and without the flag it would take
    // that for a broken camera and end.
    s_video->switchAsked = true;
    std::lock_guard lock(s_video->sourceMu);
    if (s_video->source) s_video->source->shutdown();
}
