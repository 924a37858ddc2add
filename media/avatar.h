// Avatars: the own picture, and the pictures of peers fetched on demand.
// Pictures are kept in avatarState() under the cid they belong to (the own
// one under g_myCid). Everything here runs on the window thread unless it
// says so.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/entities.h"
#include "core/json.h"
#include "platform/image.h"
#include "platform/socket.h"

// What a receiver accepts, and so what the owner sends at most.
inline constexpr int64_t kAvatarLimit = 20971520;
inline constexpr int kAvatarSide = 256;
// A peer's picture is decoded only when its header promises at most this
// (a few kilobytes of JPEG can announce gigabytes of pixels).
inline constexpr DecodeLimits kPeerAvatarLimits{4096, int64_t{4096} * 4096, 16};
// Versions and pictures of peers kept in memory before those of peers that
// left the peer table are forgotten (their next announcement fetches again).
inline constexpr size_t kAvatarPeersRemembered = 512;
// What the cached pictures of peers may take on disk together.
inline constexpr int64_t kAvatarCacheBytes = int64_t{64} << 20;
// The warning when a chosen file cannot become the avatar.
inline constexpr const char* kUnreadablePicture = "这张图片读不了，换一张试试";

// The file dialog for a picture ("选择头像"); empty when cancelled.
std::string pickAvatarFile();
// The 256 x 256 picture a file would become: its centred square (the source
// loaded at most 1024 on its longer side). Null when it is no readable picture.
Bitmap avatarFromFile(const std::string& path);
// Makes the picture the own avatar: saved as avatar.jpg, a new version,
// settings saved, presence sent, everything redrawn. False (nothing changed)
// when the file is no picture or the JPEG could not be written.
bool applyAvatarFile(const std::string& path);
// Back to the letter tile: peers see version 0; avatar.jpg and the version
// stay. False when there was no avatar.
bool removeOwnAvatar();
// At start-up: the own picture, when there is one.
void loadOwnAvatar();

// Loads the file (at most 256 on its longer side) as the picture of `cid`;
// an unreadable file removes it.
void setAvatarBitmap(const std::string& cid, const std::string& path);
// The version rule for one live peer (users panel refresh, in sorted order);
// forgets the avatars of peers that left once more than kAvatarPeersRemembered
// are known.
void syncPeerAvatar(const User& peer);
// The avatar-ready event: the fetched picture replaces the kept one.
void onAvatarReady(std::unique_ptr<AvatarEvent> ev);

// The cache file of a peer's picture; always inside the cache folder.
std::string avatarCachePath(const std::string& cid);
// Worker: fetches one peer's picture, all within avatarFetchLimitMs(), and
// posts the avatar-ready event when a whole reply came.
void fetchAvatar(const User& peer);
// Removes the oldest cached pictures of peers (by modification time) until
// they take at most `limit` bytes together; `keep` always stays.
void trimAvatarCache(const std::string& keep, int64_t limit = kAvatarCacheBytes);
// The byte count an avatar reply line announces, when it is one this side
// accepts (type "avatar", 1 byte to 20 MiB).
std::optional<int64_t> avatarReplySize(std::string_view line);

// Reads an owner's reply (line, then body); true when a whole reply came.
// The body replaces the cache file of `cid` only when it decodes within
// kPeerAvatarLimits (`picture` is that decoding); otherwise `picture` is null
// and the cache file of `cid` is removed.
bool receiveAvatarReply(SockReader& reader, const std::string& cid, Bitmap& picture);

// Answers an "avatar_req" connection with the own picture (size 0 for none).
void serveAvatar(const JsonMap& header, SockReader& reader);

// Window thread only.
struct AvatarState {
    std::map<std::string, Bitmap> pictures;   // per cid, the own one too
    std::map<std::string, int64_t> versions;  // per peer: the version last acted on
    // Runs after the picture kept for `cid` changed (new, replaced or
    // removed). The node prints it; tests watch it.
    std::function<void(const std::string& cid)> onChanged = [](const std::string&) {};
    // No pictures, no versions, no watcher (tests start from this).
    void reset() { *this = {}; }
};
AvatarState& avatarState();
