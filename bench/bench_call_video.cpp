// Video call figures at 1280 x 720 from the synthetic camera at 15 and 30 fps
// and offering 25 among others, in a network stack of the program's own
// (needs root): one stream sends to itself over loopback, so every frame is
// captured, encoded, cut, sent, reassembled and decoded in this process.
// Printed beside the baselines of the same run: the camera alone, the rule
// that dropped every frame under 80 ms after the last one sent, and the
// plain JPEG encode and decode of the same frames.
#include <dirent.h>
#include <net/if.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/clock.h"
#include "media/call_state.h"
#include "media/call_video.h"
#include "media/video_chunks.h"
#include "platform/camera.h"
#include "platform/frame_decode.h"
#include "platform/image.h"
#include "platform/socket.h"

namespace {

bool privateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0) ::close(s);
    return ok;
}

// CPU milliseconds of each thread of this process, by thread name.
std::map<std::string, double> threadCpuMs() {
    std::map<std::string, double> out;
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::ifstream statf(dir + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statf)), {});
        const size_t close = stat.rfind(')');
        const size_t open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        out[name] += (utime + stime) * tick;
    }
    if (d) closedir(d);
    return out;
}

double cpuOf(const std::map<std::string, double>& before,
             const std::map<std::string, double>& after, const std::string& prefix) {
    double sum = 0;
    for (const auto& [name, ms] : after)
        if (name.rfind(prefix, 0) == 0) sum += ms - (before.count(name) ? before.at(name) : 0);
    return sum;
}

void cameraAlone(double seconds) {
    auto cam = Camera::open(0);
    if (!cam) {
        std::printf("camera: cannot start the synthetic camera\n");
        return;
    }
    CameraFrame f;
    int frames = 0;
    const int64_t start = tickMs();
    std::clock_t c0 = std::clock();
    while (tickMs() - start < seconds * 1000)
        if (cam->read(f) == Camera::Read::Frame) ++frames;
    const double wall = (tickMs() - start) / 1000.0;
    std::printf(
        "  baseline camera alone: %.1f fps at %dx%d, reader thread + GStreamer %.1f %% of "
        "a core\n",
        frames / wall, f.width, f.height, 100.0 * (std::clock() - c0) / CLOCKS_PER_SEC / wall);
}

// The rule streams followed before, as the baseline: a frame that comes less
// than 80 ms after the last one sent is dropped, so a 15 fps camera sent every
// second frame. Same work per frame as the camera worker (copy, encode, cut,
// send to a loopback socket nobody reads).
void skipRule(double seconds) {
    std::thread worker([seconds] {
        pthread_setname_np(pthread_self(), "skip-rule");
        auto cam = Camera::open(0);
        bool bound = false;
        const int sink = openUdp(0, &bound), out = openUdp(0, &bound);
        const int port = boundPort(sink);
        const auto cpu0 = threadCpuMs();
        CameraFrame f;
        int sent = 0;
        int64_t last = 0;
        const int64_t start = tickMs();
        while (cam && tickMs() - start < seconds * 1000) {
            if (cam->read(f) != Camera::Read::Frame) continue;
            const Bitmap bmp = bitmapFromPixels(f.width, f.height, f.width * 4, f.bgrx.data());
            const int64_t now = tickMs();
            if (sent > 0 && now - last < 80) continue;
            last = now;
            ++sent;
            for (const std::string& d : chunkFrame(sent, jpegToMemory(bmp, 75)))
                sendDatagram(out, "127.0.0.1", port, d);
        }
        const auto cpu1 = threadCpuMs();
        const double wall = (tickMs() - start) / 1000.0;
        std::printf(
            "  baseline skip rule (before): %.1f fps sent; its worker %.1f %% of a core, "
            "GStreamer source threads %.1f %%\n",
            sent / wall, cpuOf(cpu0, cpu1, "skip-rule") / wall / 10.0,
            cpuOf(cpu0, cpu1, "videotestsrc") / wall / 10.0);
        closeSock(sink);
        closeSock(out);
    });
    worker.join();
}

// The stream of the program sent to itself (after).
void stream(double seconds) {
    CallCounters& counted = callSession().counters;
    counted.reset();
    if (!startCallVideo("127.0.0.1", 38768)) {
        std::printf("  video stream: port 38768 taken\n");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the camera warms up
    const uint64_t sent0 = counted.framesSent, recv0 = counted.framesRecv;
    const auto cpu0 = threadCpuMs();
    const int64_t t0 = tickMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const auto cpu1 = threadCpuMs();
    const double wall = (tickMs() - t0) / 1000.0;
    const uint64_t sent = counted.framesSent - sent0,
                   recv = counted.framesRecv - recv0;
    std::printf(
        "  stream over loopback, %.0f s: %.1f fps sent, %.1f fps received (goal >= 12 "
        "from a camera of >= 12.5 fps), %llu chunks late, %llu bad\n",
        wall, sent / wall, recv / wall,
        static_cast<unsigned long long>(counted.chunksLate.load()),
        static_cast<unsigned long long>(counted.chunksBad.load()));
    std::printf(
        "  camera worker: %.1f %% of a core (goal <= 20); its GStreamer source threads: "
        "%.1f %%\n",
        cpuOf(cpu0, cpu1, "call-camera") / wall / 10.0,
        cpuOf(cpu0, cpu1, "videotestsrc") / wall / 10.0);
    std::printf(
        "  receive worker (reassembly + decode): %.1f %% of a core, %.2f ms per frame "
        "(goal <= 10)\n",
        cpuOf(cpu0, cpu1, "call-video-rx") / wall / 10.0,
        recv ? cpuOf(cpu0, cpu1, "call-video-rx") / recv : 0.0);
    stopCallVideo();
    waitCallVideoStopped();
}

Bitmap oneFrame() {
    auto cam = Camera::open(0);
    CameraFrame f;
    for (int i = 0; cam && i < 100; ++i)
        if (cam->read(f) == Camera::Read::Frame)
            return bitmapFromPixels(f.width, f.height, f.width * 4, f.bgrx.data());
    return {};
}

template <typename Fn>
double msPer(int n, Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
               .count() /
           n;
}

}  // namespace

int main() {
    if (!privateNetwork()) {
        std::printf("bench_call_video: needs root for a network stack of its own; skipped\n");
        return 0;
    }
    ::setenv("PARLORA_CAMERA", "test", 1);

    const Bitmap frame = oneFrame();
    if (frame.isNull()) return 0;
    const std::string jpeg = jpegToMemory(frame, 75);
    std::printf("baseline JPEG q75 encode of one %dx%d frame: %.2f ms (%zu bytes, %zu datagrams)\n",
                frame.width(), frame.height(), msPer(20, [&] { (void)jpegToMemory(frame, 75); }),
                jpeg.size(), (jpeg.size() + 1187) / 1188);
    std::printf("baseline plain decode: %.2f ms per frame\n",
                msPer(50, [&] { (void)decodeImageBytes(jpeg); }));
    std::printf("receiver decode (size-checked, to ARGB): %.2f ms per frame\n",
                msPer(50, [&] { (void)decodeFrameWithin(jpeg, 1280, 720); }));

    // A camera of 15 fps, one of 30, and one that offers 25 among others.
    for (const char* rates : {"15", "30", "30,25,15"}) {
        ::setenv("PARLORA_CAMERA_FPS", rates, 1);
        std::printf("synthetic camera offering %s fps:\n", rates);
        cameraAlone(3);
        skipRule(6);
        stream(10);
    }
    return 0;
}
