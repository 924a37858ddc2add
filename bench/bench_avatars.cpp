// Avatars of 100 peers that all announce a new version at once, fetched from
// owners on loopback: the time until every picture is shown, and the longest
// the window thread spends on one avatar-ready event. Beside it, decoding the
// same 100 cached files on the window thread (what handling them there would
// cost). Figures only; nothing here passes or fails.
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/json.h"
#include "core/registries.h"
#include "media/avatar.h"
#include "net/network.h"
#include "net/receive.h"
#include "platform/image.h"
#include "platform/socket.h"
#include "tests/support/loopback_acceptor.h"

namespace {

constexpr int kPeers = 100;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Owners on loopback: one listener answering every avatar request with `jpeg`.
class Owners {
  public:
    explicit Owners(std::string jpeg) : jpeg_(std::move(jpeg)) {}
    int port() const { return acceptor_.port(); }

  private:
    std::string jpeg_;
    LoopbackAcceptor acceptor_{[this](int c) {
        std::thread([this, c] {
            SockReader r(c);
            std::string line;
            r.readLine(line);
            sendAllSock(c, buildJson({{"type", "avatar"}, {"size", std::to_string(jpeg_.size())}}) +
                               "\n" + jpeg_);
            closeSock(c);
        }).detach();
    }};
};

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() / "parlora-bench-avatars-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"})
        unsetenv(var);
    setenv("HOME", dir.c_str(), 1);
    QCoreApplication app(argc, argv);
    g_myCid = "00112233445566778899aabb";
    g_myName.set("bench");

    // A busy 256 x 256 photo-like picture, as avatars are.
    QImage img(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) img.setPixel(x, y, qRgb(x ^ y, (x * y) & 255, (x + 3 * y) & 255));
    const std::string jpeg = jpegToMemory(img, 90);
    Owners owners(jpeg);

    openEventSink();
    setTcpHandler("avatar_req", serveAvatar);
    setPeerRefreshHook(syncPeerAvatar);
    int shown = 0;
    double longest = 0, start = 0, allShown = 0;
    g_eventHandlers.avatarReady = [&](std::unique_ptr<AvatarEvent> ev) {
        const double t0 = nowMs();
        onAvatarReady(std::move(ev));
        longest = std::max(longest, nowMs() - t0);
        if (++shown == kPeers) {
            allShown = nowMs() - start;
            QCoreApplication::exit(0);
        }
    };
    {
        std::lock_guard lock(g_usersMu);
        for (int i = 0; i < kPeers; ++i) {
            User u;
            u.cid = "peer" + std::to_string(i);
            u.name = u.cid;
            u.ip = "127.0.0." + std::to_string(2 + i);  // one address each, as on a LAN
            u.port = owners.port();
            u.av = 1000 + i;
            u.lastSeen = nowSeconds();
            g_users[u.cid] = u;
        }
    }
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    start = nowMs();
    refreshUsersUi();
    QCoreApplication::exec();
    std::printf("avatars: %d of %d peers fetched and shown in %.1f ms; longest window-thread event %.2f ms\n",
                shown, kPeers, allShown, longest);

    double decodeAll = 0, decodeLongest = 0;
    for (int i = 0; i < kPeers; ++i) {
        const double t0 = nowMs();
        const Bitmap b = loadBitmapCopy(avatarCachePath("peer" + std::to_string(i)), 256);
        const double t = nowMs() - t0;
        decodeAll += t;
        decodeLongest = std::max(decodeLongest, t);
    }
    std::printf("baseline: decoding the 100 cached files on one thread: %.1f ms in all, longest %.2f ms\n",
                decodeAll, decodeLongest);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
