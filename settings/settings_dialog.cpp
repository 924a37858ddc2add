/*
 * Runs the settings window: two tabs of buttons and fields that exist from the start, of which
 * switchTab shows one set. Button clicks go through command. On the personal tab choices gather in
 * g_pendingSettings until save applies them, while the data tab's actions work at once through the
 * callbacks from dataCalls. Answers from workers may come after the window has closed, so those
 * callbacks hold a QPointer. showSettingsDialog keeps to one window, with g_settingsDlg as the
 * mark.
 */
#include "settings/settings_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

#include "core/autostart.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "preferences/data_actions.h"
#include "preferences/settings_edit.h"
#include "preferences/update_check.h"
#include "settings/settings_button.h"
#include "settings/settings_paint.h"
#include "settings/update_boxes.h"
#include "ui/dialogs.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"
#include "ui/tray.h"

SettingsDialog* g_settingsDlg = nullptr;

namespace {

// Unscaled pixels, like the positions in the constructor; sc() scales them on use.
constexpr int kWidth = 440, kHeight = 620;
// The buttons each tab shows; the cancel button is under both.
constexpr SettingsControl kPersonalButtons[] = {
    SettingsControl::PickAvatar,
    SettingsControl::DefaultAvatar,
    SettingsControl::Save,
    SettingsControl::PickDownloadDir,
    SettingsControl::DefaultDownloadDir,
    SettingsControl::CheckUpdate,
};
constexpr SettingsControl kDataButtons[] = {
    SettingsControl::ClearHistory,        SettingsControl::OpenDataFolder,
    SettingsControl::OpenDownloadsFolder, SettingsControl::ClearDownloads,
    SettingsControl::ClearCache,          SettingsControl::ClearEverything,
};

void warnBox(QWidget* owner, const std::string& text) {
    plainMessageBox(owner, QMessageBox::Warning, QStringLiteral("Parlora"), qs(text));
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* owner) : QDialog(owner) {
    // Drops choices left from an earlier window before anything shows them.
    resetPendingSettings();
    setWindowTitle(QStringLiteral("个人设置"));
    setFixedSize(sc(kWidth), sc(kHeight));
    using Look = SettingsButton::Look;
    addButton(SettingsControl::PersonalTab, "个人设置", {36, 14, 176, 38});
    addButton(SettingsControl::DataTab, "数据管理", {228, 14, 176, 38});
    // The two avatar buttons sit evenly about the middle, 220: one spans 108 to 212, the other 228
    // to 332.
    addButton(SettingsControl::PickAvatar, "修改头像", {kWidth / 2 - 112, 176, 104, 38});
    addButton(SettingsControl::DefaultAvatar, "默认头像", {kWidth / 2 + 8, 176, 104, 38});
    name_ = new QLineEdit(qs(g_myName.get()), this);
    // The same limit of 20 UTF-16 units that savePendingSettings cuts to, so the field accepts no
    // more than is kept.
    name_->setMaxLength(20);
    name_->setFont(g_font);
    name_->setGeometry(sc(36), sc(270), sc(kWidth - 72), sc(42));
    notify_ = new QCheckBox(QStringLiteral("开启消息通知（后台/最小化时弹窗）"), this);
    notify_->setFont(g_font);
    notify_->setChecked(g_notify);
    notify_->setGeometry(sc(36), sc(336), sc(kWidth - 72), sc(30));
    // Also here, for desktops without a tray (and so without its menu).
    autostart_ = new QCheckBox(QStringLiteral("开机自动启动"), this);
    autostart_->setFont(g_font);
    autostart_->setChecked(autostartEnabled());
    autostart_->setGeometry(sc(36), sc(366), sc(kWidth - 72), sc(28));
    addButton(SettingsControl::PickDownloadDir, "修改下载位置", {36, 462, 160, 38});
    addButton(SettingsControl::DefaultDownloadDir, "恢复默认", {212, 462, 120, 38});
    addButton(SettingsControl::CheckUpdate, updateButtonLabel().c_str(), {36, 508, 160, 38});
    addButton(SettingsControl::Save, "保存", {kWidth - 212, kHeight - 66, 104, 42});
    addButton(SettingsControl::Cancel, "取消", {kWidth - 96, kHeight - 66, 80, 42});
    addButton(SettingsControl::ClearHistory, "清除聊天记录", {36, 132, 160, 38});
    addButton(SettingsControl::OpenDataFolder, "打开数据文件夹", {36, 222, 160, 38});
    addButton(SettingsControl::OpenDownloadsFolder, "打开下载文件夹", {36, 312, 160, 38});
    addButton(SettingsControl::ClearDownloads, "清除下载文件", {212, 312, 160, 38});
    addButton(SettingsControl::ClearCache, "清除缓存", {36, 402, 160, 38});
    addButton(SettingsControl::ClearEverything, "清除所有数据并重启", {36, 496, 368, 42});
    buttons_[SettingsControl::Save]->setLook(Look::Green);
    buttons_[SettingsControl::ClearEverything]->setLook(Look::Red);
    // Needs all buttons and fields in place, as switchTab uses them without a null check.
    switchTab(0);
    scrollWhenTooLarge(this, owner, [this](QPainter& p, QSize page) { paintPage(p, page); });
    g_settingsDlg = this;
}

SettingsDialog::~SettingsDialog() {
    if (g_settingsDlg == this) g_settingsDlg = nullptr;
    resetPendingSettings();
}

void SettingsDialog::addButton(SettingsControl id, const char* text, QRect unscaled) {
    auto* b =
        new SettingsButton(this, QString::fromUtf8(text), unscaled, SettingsButton::Look::Plain);
    connect(b, &QAbstractButton::clicked, this, [this, id] { command(id); });
    buttons_[id] = b;
}

// An id that was never added gives null instead of a new map entry.
SettingsButton* SettingsDialog::button(SettingsControl id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// 0 is the personal tab, 1 the data tab. Each switch to the data tab starts a new folder count;
// until it arrives the earlier figures stay in g_dataStats.
void SettingsDialog::switchTab(int tab) {
    tab_ = tab;
    using Look = SettingsButton::Look;
    buttons_[SettingsControl::PersonalTab]->setLook(tab == 0 ? Look::Green : Look::Plain);
    buttons_[SettingsControl::DataTab]->setLook(tab == 1 ? Look::Green : Look::Plain);
    for (SettingsControl id : kPersonalButtons) buttons_[id]->setVisible(tab == 0);
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(notify_),
                       static_cast<QWidget*>(autostart_)})
        w->setVisible(tab == 0);
    for (SettingsControl id : kDataButtons) buttons_[id]->setVisible(tab == 1);
    if (tab == 1) {
        const QPointer<SettingsDialog> self(this);
        refreshDataStats([self] {
            if (self) self->update();
        });
    }
    update();
}

// The actions use ask, info and warn while they run, but statsChanged is copied and called later,
// when the new count arrives, so it checks self before repainting. restartArgs stays empty, so a
// restarted copy gets "--restart" alone.
DataTabCalls SettingsDialog::dataCalls() {
    const QPointer<SettingsDialog> self(this);
    DataTabCalls calls;
    calls.ask = [self](const std::string& q) { return askYesNoBox(self, q); };
    calls.info = [self](const std::string& t) { showInfoBox(self, t); };
    calls.warn = [self](const std::string& t) { warnBox(self, t); };
    calls.statsChanged = [self] {
        if (self) self->update();
    };
    // The process ends right after this call, so the icon has to go now.
    calls.restarting = [](const std::vector<std::string>&, int) { removeTrayIcon(); };
    return calls;
}

// The pick and default cases change only pending values, and Cancel drops them with the dialog.
// The clearing cases act at once, and Cancel does not bring anything back.
void SettingsDialog::command(SettingsControl id) {
    switch (id) {
        case SettingsControl::PersonalTab:
            switchTab(0);
            break;
        case SettingsControl::DataTab:
            switchTab(1);
            break;
        case SettingsControl::PickAvatar:
            pickAvatar();
            break;
        case SettingsControl::DefaultAvatar:
            pendingDefaultAvatar();
            update();
            break;
        case SettingsControl::PickDownloadDir:
            pickDownloadDir();
            break;
        case SettingsControl::DefaultDownloadDir:
            pendingDefaultDownloadDir();
            update();
            break;
        case SettingsControl::CheckUpdate:
            startUpdateCheck();
            break;
        case SettingsControl::ClearHistory:
            clearHistoryAction(dataCalls());
            break;
        case SettingsControl::OpenDataFolder:
            openDataFolder();
            break;
        case SettingsControl::OpenDownloadsFolder:
            openDownloadsFolder();
            break;
        case SettingsControl::ClearDownloads:
            clearDownloadsAction(dataCalls());
            break;
        case SettingsControl::ClearCache:
            clearCacheAction(dataCalls());
            break;
        case SettingsControl::ClearEverything:
            clearEverythingAction(dataCalls());
            break;
        case SettingsControl::Save:
            save();
            break;
        case SettingsControl::Cancel:
            reject();
            break;
    }
}

void SettingsDialog::pickAvatar() {
    const std::vector<std::string> picked = g_ui.askOpenFiles(true);
    if (picked.empty()) return;
    // Only the first of several picked files counts.
    const std::string& path = picked.front();
    if (!pickPendingAvatar(path)) warnBox(this, "这张图片读不了，换一张试试");
    update();
}

void SettingsDialog::pickDownloadDir() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择下载文件保存位置"), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return;
    const std::string problem = pickPendingDownloadDir(folder.toStdString());
    if (!problem.empty()) warnBox(this, problem);
    update();
}

void SettingsDialog::startUpdateCheck() {
    const QPointer<SettingsDialog> self(this);
    // If a check is already running, checkForUpdate returns false and drops the callback, so a
    // second click does nothing.
    checkForUpdate([self](const UpdateResult& r) {
        // The dialog may be gone by now; the main window then owns the boxes.
        showUpdateResult(self ? static_cast<QWidget*>(self) : nullptr, r);
    });
}

// A refused save shows its reason and leaves the dialog open with the fields as they were. saved
// is also true when the settings file could not be written; the toast says so and the dialog
// closes.
void SettingsDialog::save() {
    const SaveOutcome out = savePendingSettings(name_->text().toStdString(), notify_->isChecked());
    if (out.saved) {
        // The autostart box is not among the pending settings, so it is switched here, and only
        // after the rest was accepted.
        switchAutostart(autostart_->isChecked(), this);
        accept();
        return;
    }
    if (out.warning)
        warnBox(this, out.message);
    else
        showInfoBox(this, out.message);
    if (out.focusName) name_->setFocus();
    update();
}

void SettingsDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    paintPage(p, size());
}

// Reads tab_ at each call, so paintEvent and the callback given to scrollWhenTooLarge draw the
// same tab.
void SettingsDialog::paintPage(QPainter& p, QSize page) {
    if (tab_ == 0)
        paintPersonalTab(p, page.width());
    else
        paintDataTab(p, page.width());
}

void showSettingsDialog(QWidget* mainWindow) {
    // exec runs its own event loop, so this can be called again while a dialog is open; the second
    // call only brings that one forward.
    if (g_settingsDlg) {
        g_settingsDlg->raise();
        g_settingsDlg->activateWindow();
        return;
    }
    SettingsDialog dialog(mainWindow);
    dialog.show();
    dialog.nameEdit()->setFocus();
    dialog.nameEdit()->selectAll();
    // Blocks until the dialog closes, after which the main window is raised and its input field
    // gets the focus back. The dialog object itself lives until this function returns.
    dialog.exec();
    if (mainWindow) {
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    g_ui.focusInput();
}
