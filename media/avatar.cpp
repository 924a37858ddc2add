// The own avatar and the pictures kept per cid.
#include "media/avatar.h"

#include <cstdio>
#include <random>

#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/ui_hooks.h"
#include "net/network.h"

// Built at the first call, so it does not depend on the order in which other statics are set up.
AvatarState& avatarState() {
    static AvatarState state;
    return state;
}

namespace {

int64_t newAvatarVersion() {
    static std::mt19937_64 rng{std::random_device{}()};
    // The second 1700000000 gives a version from 1700000000000 to 1700000000999: a later second is
    // always higher, and two changes within one second rarely get the same number, which peers
    // would take for no change.
    return nowSeconds() * 1000 + static_cast<int64_t>(rng() % 1000);
}

void redrawProfile() {
    refreshUsersUi();
    g_ui.repaintMain();
    g_ui.repaintChat();
}

}  // namespace

std::string pickAvatarFile() { return g_ui.askAvatarFile(); }

Bitmap avatarFromFile(const std::string& path) {
    const Bitmap src = loadBitmapCopy(path, 1024);
    if (src.isNull()) return {};
    const int side = std::min(src.width(), src.height());
    // Of a 1000 x 600 source, the middle 600 x 600 is kept, from x = 200 and y = 0.
    const Bitmap square = src.copy((src.width() - side) / 2, (src.height() - side) / 2, side, side);
    Bitmap out = newBitmap(kAvatarSide, kAvatarSide);
    drawImageSmooth(out, square, QRectF(0, 0, kAvatarSide, kAvatarSide));
    return out;
}

bool applyAvatarFile(const std::string& path) {
    const Bitmap picture = avatarFromFile(path);
    if (picture.isNull()) return false;
    // Written beside avatar.jpg and renamed over it, so a failed save keeps
    // the old picture and the rename never crosses file systems.
    const std::string staging = avatarPath() + ".new";
    if (!saveJpegFile(picture, staging) || std::rename(staging.c_str(), avatarPath().c_str()) != 0) {
        std::remove(staging.c_str());
        return false;
    }
    // Flag and version change only once the new avatar.jpg is in place, and before the presence
    // that makes peers ask for it.
    g_hasAvatar = true;
    g_myAvVer = newAvatarVersion();
    saveSettings();
    // Loaded from the saved JPEG, the same file serveAvatar sends.
    setAvatarBitmap(g_myCid, avatarPath());
    broadcastHello();
    redrawProfile();
    return true;
}

bool removeOwnAvatar() {
    if (!g_hasAvatar) return false;
    // serveAvatar tests this flag, so requests get size 0 although avatar.jpg is still there.
    g_hasAvatar = false;
    saveSettings();
    if (avatarState().pictures.erase(g_myCid) > 0) avatarState().onChanged(g_myCid);
    broadcastHello();
    redrawProfile();
    return true;
}

void loadOwnAvatar() {
    if (g_hasAvatar) setAvatarBitmap(g_myCid, avatarPath());
}

void setAvatarBitmap(const std::string& cid, const std::string& path) {
    const Bitmap picture = loadBitmapCopy(path, kAvatarSide);
    if (picture.isNull()) {
        // The watcher runs only when a picture was really removed.
        if (avatarState().pictures.erase(cid) > 0) avatarState().onChanged(cid);
        return;
    }
    avatarState().pictures[cid] = picture;
    avatarState().onChanged(cid);
}
