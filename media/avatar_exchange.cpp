// Peers' avatars: the version rule, the fetch worker, and the owner's reply.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "core/events.h"
#include "core/files.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "media/avatar.h"
#include "net/network.h"
#include "net/receive.h"
#include "platform/socket.h"

namespace {

void endFetch(const std::string& cid) {
    std::lock_guard lock(g_avatarMu);
    g_avatarFetching.erase(cid);
}

// The bytes go to a temporary file first ("avatar-…" never matches a cache
// name, which always is "avatar_…"), and replace the cached file only when
// complete, so a picture being read is never half rewritten.
bool receiveAvatarFile(SockReader& reader, int64_t size, const std::string& target, Bitmap& picture) {
    std::string tmp = tempDir() + "/avatar-XXXXXX";
    makeDirs(tempDir(), 0700);
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    bool ok = reader.readToFile(f, size);
    ok = std::fclose(f) == 0 && ok;
    if (ok) picture = loadBitmapCopy(tmp, kAvatarSide);
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

void serveAvatar(const JsonMap&, SockReader& reader) {
    std::FILE* f = g_hasAvatar ? std::fopen(avatarPath().c_str(), "rb") : nullptr;
    struct stat st{};
    int64_t size = 0;
    if (f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kAvatarLimit)
        size = st.st_size;
    const std::string line = buildJson({{"type", "avatar"}, {"size", std::to_string(size)}}) + "\n";
    bool ok = sendAllSock(reader.sock(), line);
    std::string buf(kChunkBytes, '\0');
    for (int64_t left = size; ok && left > 0;) {
        const size_t n = std::fread(buf.data(), 1, static_cast<size_t>(std::min<int64_t>(left, kChunkBytes)), f);
        if (n == 0) break;  // the file shrank: the peer sees a short body and keeps nothing
        ok = sendAllSock(reader.sock(), buf.data(), n);
        left -= static_cast<int64_t>(n);
    }
    if (f) std::fclose(f);
}

std::string avatarCachePath(const std::string& cid) {
    return tempDir() + "/avatar_" + sanitizeFileName(cid) + ".jpg";
}

std::optional<int64_t> avatarReplySize(std::string_view line) {
    const JsonMap m = parseJson(line);
    if (m.view("type") != "avatar") return std::nullopt;
    const int64_t size = m.getInt("size");
    if (size < 1 || size > kAvatarLimit) return std::nullopt;
    return size;
}

bool receiveAvatarReply(SockReader& reader, const std::string& cid, Bitmap& picture) {
    std::string line;
    if (!reader.readLine(line)) return false;
    const auto size = avatarReplySize(line);
    return size && receiveAvatarFile(reader, *size, avatarCachePath(cid), picture);
}

void fetchAvatar(User peer) {
    std::thread([peer = std::move(peer)] {
        const int sock = connectTo(peer.ip, peer.port);
        if (sock != kInvalidSock) {
            const std::string request =
                buildJson({{"type", "avatar_req"}, {"cid", toUtf8(peer.cid)}}) + "\n";
            SockReader reader(sock);
            auto ev = std::make_unique<AvatarEvent>();
            ev->cid = peer.cid;
            ev->path = avatarCachePath(peer.cid);
            if (sendAllSock(sock, request) && receiveAvatarReply(reader, peer.cid, ev->picture))
                postEvent({EventKind::AvatarReady, std::move(ev)});
            closeSock(sock);
        }
        endFetch(peer.cid);
    }).detach();
}

void syncPeerAvatar(const User& peer) {
    if (peer.av > 0) {
        auto [it, fresh] = g_avatarVerUi.try_emplace(peer.cid, peer.av);
        if (!fresh && it->second == peer.av) return;
        it->second = peer.av;
        {
            std::lock_guard lock(g_avatarMu);
            if (!g_avatarFetching.insert(peer.cid).second) return;
        }
        fetchAvatar(peer);
    } else if (peer.av == 0) {
        auto [it, fresh] = g_avatarVerUi.try_emplace(peer.cid, 0);
        if (!fresh && it->second == 0) return;
        it->second = 0;
        if (g_avatarBmp.erase(peer.cid) > 0) g_onAvatarChanged(peer.cid);
    }
}

void onAvatarReady(std::unique_ptr<AvatarEvent> ev) {
    // Decoded by the fetch worker, so a large picture never stalls the window.
    if (ev->picture.isNull()) {
        if (g_avatarBmp.erase(ev->cid) == 0) return;
    } else {
        g_avatarBmp[ev->cid] = ev->picture;
    }
    g_onAvatarChanged(ev->cid);
    g_ui.repaintUsers();
    g_ui.repaintChat();
    g_ui.repaintMain();
}
