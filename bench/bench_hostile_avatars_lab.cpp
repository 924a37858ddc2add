// Avatar fetches under attack in the network lab (needs root; prints why when
// it cannot run): 16 fake peers, on one host and then on 16 hosts, announce a
// new avatar version every second for 15 s and answer every request with a
// JPEG of 5,790 x 5,790 pixels, then leave. The node's peak memory, threads, descriptors,
// CPU seconds and a legitimate text's latency, beside the same figures over
// 15 s without the fake peers, in the same run. Figures only; nothing here
// passes or fails.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/node_load.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/image.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

constexpr int kFakePeers = 16;
constexpr int kOwnerPort = 38790;
constexpr int64_t kAttackMs = 15000;

// A smooth square picture: a few hundred KB as JPEG, side x side x 4 bytes decoded.
std::string bombJpeg(int side) {
    QImage img(side, side, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::darkGreen);
    p.fillRect(img.rect(), g);
    p.end();
    return jpegToMemory(img, 40);
}

// The fake peers' owner side: every avatar request gets `reply`, each on a
// thread of its own so the node may fetch as many at once as it likes.
class BombOwner {
  public:
    BombOwner(const Lab& lab, int host, std::string reply) : reply_(std::move(reply)) {
        thread_ = lab.spawnInHost(host, [this] { serve(); });
        while (!listening_) std::this_thread::sleep_for(10ms);
    }
    ~BombOwner() {
        stop_ = true;
        thread_.join();
        for (auto& t : serving_) t.join();
    }
    int served() const { return served_; }

  private:
    void serve() {
        const int fd = listenTcp(kOwnerPort);
        listening_ = true;
        while (!stop_ && fd != kInvalidSock) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            serving_.emplace_back([this, c] {
                SockReader r(c);
                std::string line;
                if (r.readLine(line) && sendAllSock(c, reply_)) ++served_;
                closeSock(c);
            });
        }
        closeSock(fd);
    }
    std::string reply_;
    std::atomic<bool> stop_{false}, listening_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
    std::vector<std::thread> serving_;
};

int openDescriptors(pid_t pid) {
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

struct Figures {
    long peakKb = 0, cpuMs = 0, mostThreads = 0, threadsAfter = 0;
    int descriptorsAfter = 0, served = 0;
    int64_t latencyMedian = -1, latencyMax = -1;
};

// The fake peers live on `hosts` lab hosts (none: no attack), spread evenly.
Figures run(int hosts, const std::string& bomb) {
    Lab lab(2 + hosts);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    Figures f;
    for (LabNode* n : {&a, &b})
        if (!n->waitFor(
                [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; },
                20s))
            std::printf("warning: the two nodes never saw each other\n");
    const std::string reply =
        buildJson({{"type", "avatar"}, {"size", std::to_string(bomb.size())}}) + "\n" + bomb;
    std::vector<std::unique_ptr<BombOwner>> owners;
    std::vector<std::unique_ptr<DatagramCatcher>> fakes;
    for (int h = 2; h < 2 + hosts; ++h) {
        owners.push_back(std::make_unique<BombOwner>(lab, h, reply));
        fakes.push_back(std::make_unique<DatagramCatcher>(lab, h, lab.ip(h)));
    }
    const long cpuBefore = procCpuMs(a.pid());
    std::atomic<bool> done{false};
    std::thread announcer([&] {
        for (int64_t second = 1; !done; ++second) {
            for (int i = 0; hosts > 0 && i < kFakePeers; ++i) {
                char cid[32];
                std::snprintf(cid, sizeof cid, "fa4e%020d", i);
                fakes[static_cast<size_t>(i % hosts)]->sendHello(a.ip(), cid, "fake", kOwnerPort,
                                                                 false, 1000 + second);
            }
            for (int t = 0; t < 10 && !done; ++t) std::this_thread::sleep_for(100ms);
        }
    });
    const NodeLoad load = measureNodeLoad(a, b, "during", kAttackMs, 10s);
    done = true;
    announcer.join();
    f.cpuMs = procCpuMs(a.pid()) - cpuBefore;
    f.peakKb = procStatusField(a.pid(), "VmHWM");
    for (const auto& o : owners) f.served += o->served();
    // The fake peers are gone: what the node still holds after its fetch limit.
    fakes.clear();
    owners.clear();
    std::this_thread::sleep_for(12s);
    f.threadsAfter = procStatusField(a.pid(), "Threads");
    f.descriptorsAfter = openDescriptors(a.pid());
    f.mostThreads = load.threadsMost;
    f.latencyMedian = load.median();
    f.latencyMax = load.max();
    return f;
}

void print(const char* label, const Figures& f) {
    std::printf(
        "%s: peak VmHWM %ld kB, CPU %.2f s, threads at most %ld (%ld 12 s after), descriptors "
        "%d 12 s after; text latency median/max %lld/%lld ms; %d replies served\n",
        label, f.peakKb, static_cast<double>(f.cpuMs) / 1000.0, f.mostThreads, f.threadsAfter,
        f.descriptorsAfter, static_cast<long long>(f.latencyMedian),
        static_cast<long long>(f.latencyMax), f.served);
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("hostile avatar benchmark skipped: %s\n", why.c_str());
        return 0;
    }
    const std::string bomb = bombJpeg(5790), largest = bombJpeg(4096);
    std::printf(
        "avatar bombs: 16 fake peers, a new version each second for 15 s, each reply a "
        "%zu-byte JPEG of 5790 x 5790 (goal: peak under 200 MB); the largest accepted, "
        "4096 x 4096, is %zu bytes\n",
        bomb.size(), largest.size());
    const Figures quiet = run(0, bomb);
    const Figures oneHost = run(1, bomb);
    const Figures manyHosts = run(kFakePeers, bomb);
    const Figures decoded = run(kFakePeers, largest);
    print("with the attack from one host", oneHost);
    print("with the attack from 16 hosts", manyHosts);
    print("with 4096 x 4096 pictures (decoded) from 16 hosts", decoded);
    print("without it", quiet);
    return 0;
}
