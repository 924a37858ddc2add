/*
 * Holds the dialog's unsaved choices in g_pendingSettings and puts them into effect in one go. The
 * pick and default functions change only that shared struct; savePendingSettings reads it, applies
 * avatar, folder, name and notifications, and leaves it as it was, so resetPendingSettings has to
 * clear it before the next use.
 */
#include "preferences/settings_edit.h"

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "net/network.h"

PendingSettings g_pendingSettings;
OwnAvatarSteps g_ownAvatarSteps;

void resetPendingSettings() { g_pendingSettings = PendingSettings{}; }

bool pickPendingAvatar(const std::string& path) {
    Bitmap preview = loadBitmapCopy(path, 256);
    if (preview.isNull()) return false;
    g_pendingSettings.avatarPreview = std::move(preview);
    g_pendingSettings.avatarPath = path;
    g_pendingSettings.avatarReset = false;
    return true;
}

void pendingDefaultAvatar() {
    g_pendingSettings.avatarPreview = Bitmap();
    g_pendingSettings.avatarPath.clear();
    g_pendingSettings.avatarReset = true;
}

std::string pickPendingDownloadDir(const std::string& folder) {
    if (folder.find_first_of("\r\n") != std::string::npos)
        return "这个文件夹的名字里有换行符，不能用作下载位置，请换一个。";
    if (folder.empty() || folder[0] != '/') return "请选择一个完整路径的文件夹作为下载位置。";
    // Reached only by an accepted path; a refused one leaves the earlier choice pending. Whether
    // the folder exists is settled at saving.
    g_pendingSettings.downloadDir = folder;
    g_pendingSettings.downloadChanged = true;
    return {};
}

void pendingDefaultDownloadDir() {
    g_pendingSettings.downloadDir.clear();
    g_pendingSettings.downloadChanged = true;
}

std::string downloadFolderLine() {
    const std::string folder = g_pendingSettings.downloadChanged ? g_pendingSettings.downloadDir
                                                                 : g_customDownloadDir.get();
    return folder.empty() ? "下载位置：" + defaultDownloadsDir() + "（默认）" : "下载位置：" + folder;
}

std::string nicknameFromField(const std::string& field) {
    std::string name = utf16Prefix(field, 127);
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as negative
    // and turn into blanks.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return trimW(name);
}

// The first failed check returns with the pending values kept, so the user can correct one and
// save again.
SaveOutcome savePendingSettings(const std::string& nameField, bool notify) {
    SaveOutcome out;
    const std::string name = nicknameFromField(nameField);
    if (name.empty()) {
        out.message = "昵称不能为空";
        out.focusName = true;
        return out;
    }
    const PendingSettings& p = g_pendingSettings;
    // A picked path and a wish for the default picture exclude each other, as each setter clears
    // the other's field.
    if (!p.avatarPath.empty()) {
        if (!g_ownAvatarSteps.apply(p.avatarPath)) {
            out.message = "头像保存失败，换一张试试";
            out.warning = true;
            return out;
        }
    } else if (p.avatarReset && g_hasAvatar) {
        g_ownAvatarSteps.remove();
    }
    if (p.downloadChanged) {
        if (!p.downloadDir.empty()) {
            makeDirs(p.downloadDir);
            // Tests the outcome rather than makeDirs, so a folder that already existed passes too.
            if (!isDirectory(p.downloadDir)) {
                out.message = "无法创建下载文件夹 " + p.downloadDir + "，请换一个位置。";
                out.warning = true;
                return out;
            }
        }
        g_customDownloadDir.set(p.downloadDir);
    }
    // Cut after trimming: 30 leading blanks before "Ann" still give "Ann".
    g_myName.set(utf16Prefix(name, 20));
    g_notify = notify;
    const bool written = saveSettings();
    broadcastHello();
    refreshUsersUi();
    g_ui.repaintMain();
    g_ui.repaintChat();
    out.saved = true;
    // A settings file that could not be written is not reported as saved.
    showToast(written ? "个人设置已保存" : "设置已生效，但写入设置文件失败");
    return out;
}
