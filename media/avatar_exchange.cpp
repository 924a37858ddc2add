// Peers' avatars: the version rule, the fetch worker, and the owner's reply.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/files.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "media/avatar.h"
#include "media/avatar_fetch_pool.h"
#include "net/network.h"
#include "net/receive.h"
#include "platform/socket.h"

namespace {

// The bytes go to a temporary file first (named as a partial reception, so
// the start-up clean-up removes one that quitting cut short; it never matches
// a cache name, which always is "avatar_…"), and replace the cached file only
// when complete and a picture within the limits, so a picture being read is
// never half rewritten and the cache holds only pictures.
bool receiveAvatarFile(SockReader& reader, int64_t size, const std::string& target, Bitmap& picture) {
    std::string tmp = tempDir() + "/recv_avatar-XXXXXX.part";
    makeDirs(tempDir(), 0700);
    const int fd = mkstemps(tmp.data(), 5);
    if (fd < 0) return false;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    bool ok = reader.readToFile(f, size);
    ok = std::fclose(f) == 0 && ok;
    if (ok) picture = loadBitmapWithin(tmp, kAvatarSide, kPeerAvatarLimits);
    if (ok && picture.isNull()) {
        // The peer's picture is none this side shows: the older one goes too.
        std::remove(tmp.c_str());
        std::remove(target.c_str());
        return true;
    }
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::remove(tmp.c_str());
        picture = {};
        return false;
    }
    trimAvatarCache(target);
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

void fetchAvatar(const User& peer) {
    const int64_t start = tickMs();
    const int sock = connectTo(peer.ip, peer.port);
    if (sock == kInvalidSock) return;
    const std::string request =
        buildJson({{"type", "avatar_req"}, {"cid", toUtf8(peer.cid)}}) + "\n";
    SockReader reader(sock);
    reader.setTimeLimit(avatarFetchLimitMs() - static_cast<int>(tickMs() - start));
    auto ev = std::make_unique<AvatarEvent>();
    ev->cid = peer.cid;
    ev->path = avatarCachePath(peer.cid);
    if (sendAllSock(sock, request) && receiveAvatarReply(reader, peer.cid, ev->picture))
        postEvent({EventKind::AvatarReady, std::move(ev)});
    closeSock(sock);
}

namespace {

// Window thread: forgets the versions and pictures of cids no longer in the
// peer table once more than kAvatarPeersRemembered are known, so ids that
// come and go cannot pile up pictures. The next bound is twice what stays,
// so live peers beyond it are not scanned again at every refresh.
void forgetGoneAvatars() {
    static size_t s_bound = kAvatarPeersRemembered;
    auto known = [] {
        return std::max(avatarState().versions.size(), avatarState().pictures.size());
    };
    if (known() <= s_bound) return;
    std::vector<std::string> gone;
    {
        std::lock_guard lock(g_usersMu);
        for (const auto& [cid, av] : avatarState().versions)
            if (!g_users.count(cid)) gone.push_back(cid);
        for (const auto& [cid, picture] : avatarState().pictures)
            if (cid != g_myCid && !g_users.count(cid) && !avatarState().versions.count(cid))
                gone.push_back(cid);
    }
    for (const std::string& cid : gone) {
        avatarState().versions.erase(cid);
        if (avatarState().pictures.erase(cid) > 0) avatarState().onChanged(cid);
    }
    s_bound = std::max(kAvatarPeersRemembered, 2 * known());
}

}  // namespace

void syncPeerAvatar(const User& peer) {
    forgetGoneAvatars();
    if (peer.av > 0) {
        auto known = avatarState().versions.find(peer.cid);
        if (known != avatarState().versions.end() && known->second == peer.av) return;
        // A full queue takes nothing: the version stays unseen, so a later refresh offers it again.
        if (!queueAvatarFetch(peer)) return;
        avatarState().versions[peer.cid] = peer.av;
    } else if (peer.av == 0) {
        auto [it, fresh] = avatarState().versions.try_emplace(peer.cid, 0);
        if (!fresh && it->second == 0) return;
        it->second = 0;
        if (avatarState().pictures.erase(peer.cid) > 0) avatarState().onChanged(peer.cid);
    }
}

void onAvatarReady(std::unique_ptr<AvatarEvent> ev) {
    // Decoded by the fetch worker, so a large picture never stalls the window.
    if (ev->picture.isNull()) {
        if (avatarState().pictures.erase(ev->cid) == 0) return;
    } else {
        avatarState().pictures[ev->cid] = ev->picture;
    }
    avatarState().onChanged(ev->cid);
    g_ui.repaintUsers();
    g_ui.repaintChat();
    g_ui.repaintMain();
}
