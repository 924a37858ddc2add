// Node commands and events of avatars.
#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "media/avatar.h"

namespace {

// The picture now kept for `cid`, with the version it stands for.
void printAvatar(const std::string& cid) {
    const bool own = cid == g_myCid;
    int64_t av = own ? (g_hasAvatar ? g_myAvVer.load() : 0) : 0;
    if (!own) {
        auto v = avatarState().versions.find(cid);
        if (v != avatarState().versions.end()) av = v->second;
    }
    auto it = avatarState().pictures.find(cid);
    const bool kept = it != avatarState().pictures.end();
    emitEvent("avatar", {{"cid", cid},
                         {"av", std::to_string(av)},
                         {"path", kept ? (own ? avatarPath() : avatarCachePath(cid)) : ""},
                         {"w", std::to_string(kept ? it->second.width() : 0)},
                         {"h", std::to_string(kept ? it->second.height() : 0)}});
}

}  // namespace

void installAvatarHooks() {
    avatarState().onChanged = printAvatar;
}

void registerAvatarCommands() {
    // As the entry gate would: a picture that cannot become the avatar gets the warning box.
    registerPeerCommand("avatar", [](const JsonMap& cmd) {
        const std::string path = cmd.get("path");
        if (path.empty()) removeOwnAvatar();
        else if (!applyAvatarFile(path)) g_ui.showWarning(kUnreadablePicture);
    });
}
