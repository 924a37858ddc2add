// The personal tab of the settings dialog without its widgets: the values the
// controls collect, and "保存" applying them in order. The desktop dialog
// and the node's saveSettings command both drive it. Window thread only.
#pragma once

#include <functional>
#include <string>

#include "media/avatar.h"
#include "platform/image.h"

// How "保存" changes the own avatar: making a picture file the own avatar
// (false when it failed), and going back to the letter tile. Tests put
// stand-ins in.
struct OwnAvatarSteps {
    std::function<bool(const std::string& path)> apply = applyAvatarFile;
    std::function<void()> remove = [] { removeOwnAvatar(); };
};
extern OwnAvatarSteps g_ownAvatarSteps;

struct PendingSettings {
    Bitmap avatarPreview;  // the newly picked picture, or null
    std::string avatarPath;
    bool avatarReset = false;
    std::string downloadDir;  // empty means the default folder
    bool downloadChanged = false;
};
extern PendingSettings g_pendingSettings;

// Opening and closing the dialog: nothing pending.
void resetPendingSettings();
// "修改头像" with a chosen file: false when it is no readable picture.
bool pickPendingAvatar(const std::string& path);
// "默认头像".
void pendingDefaultAvatar();
// "修改下载位置" with a chosen folder. The settings file is line based, so a
// path with a line break is refused, as is a relative one; the reason, or
// empty when it was taken.
std::string pickPendingDownloadDir(const std::string& folder);
// "恢复默认".
void pendingDefaultDownloadDir();
// The tab's folder line: the pending folder while a change is pending.
std::string downloadFolderLine();

// The nickname as "保存" takes it: at most 127 units read, control
// characters made blanks (a line break must not reach settings.txt), trimmed.
std::string nicknameFromField(const std::string& field);

struct SaveOutcome {
    bool saved = false;  // the dialog closes
    std::string message;  // a box to show when not saved
    bool warning = false;
    bool focusName = false;
};
// "保存": checks, applies the avatar, folder, name and notifications, saves
// the settings file, announces and redraws, toasts "个人设置已保存".
SaveOutcome savePendingSettings(const std::string& nameField, bool notify);
