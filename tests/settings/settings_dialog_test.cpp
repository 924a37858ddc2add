/*
 * Drives the settings dialog through command(), which takes the id of a control, and checks the
 * live settings, the settings file and the visible controls. Picked pictures and folders are first
 * held in g_pendingSettings; Save applies them and Cancel leaves the live values alone. The
 * fixture builds a fresh dialog over a temporary home and catches toasts through a g_ui hook. A
 * message box blocks inside command(), so closeNextBox has to be armed before the command that
 * opens one.
 */
#include "settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "core/autostart.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/ui_hooks.h"
#include "preferences/data_actions.h"
#include "preferences/settings_edit.h"
#include "settings/settings_button.h"
#include "tests/core/settings_reset.h"
#include "tests/core/temp_home.h"
#include "ui/theme.h"

namespace {

// Qt allows one application object per process, so the first test suite makes it and it is never
// deleted. QApplication keeps references to argc and argv, which is why they are static.
void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "settings_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Closes the next message box and keeps its text.
void closeNextBox(QString* text) {
    // The timer fires inside the event loop the box itself runs, while the test is stuck in the
    // call that opened it. The string is written at that moment, so it must still be alive.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Nothing modal yet, or something that is not a message box: look again at the next tick.
        if (!box) return;
        poll->stop();
        // The timer is still delivering its own signal here, so it may only be deleted later.
        poll->deleteLater();
        *text = box->text();
        box->close();
    });
    poll->start();
}

// A JPEG picture file of one colour.
std::string pictureFile(const std::string& folder, const std::string& name, QColor colour) {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(colour);
    const std::string path = folder + "/" + name;
    img.save(QString::fromStdString(path), "JPEG");
    return path;
}

class SettingsDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureApp(); }
    void SetUp() override {
        initTheme(96);
        resetSettingsGlobals();
        g_myCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
        g_myName.set("老王");
        saved_ = g_ui;
        g_ui.toastShown = [this](const std::string& t) { toasts_.push_back(t); };
        // Comes last, so that the dialog is built after the theme, the nickname and the hook are
        // in place.
        dialog_ = std::make_unique<SettingsDialog>(nullptr);
    }
    void TearDown() override {
        // The dialog goes first, while the hook and the settings it works with are still those of
        // the test.
        dialog_.reset();
        g_ui = saved_;
        resetSettingsGlobals();
    }
    TempHome home_;
    UiHooks saved_;
    std::vector<std::string> toasts_;
    std::unique_ptr<SettingsDialog> dialog_;
};

TEST_F(SettingsDialogTest, ABlankNicknameIsRefusedAndTheDialogStays) {
    // Nothing but blanks and a tab, so the trimmed name is empty.
    dialog_->nameEdit()->setText(QStringLiteral("   \t "));
    QString box;
    closeNextBox(&box);
    dialog_->command(SettingsControl::Save);
    EXPECT_EQ(box, QStringLiteral("昵称不能为空"));
    // QDialog starts out with Rejected as its result, so this says that Save did not accept the
    // dialog.
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(g_myName.get(), "老王");
    EXPECT_TRUE(toasts_.empty());
}

TEST_F(SettingsDialogTest, TwentyFiveCharactersAreSavedAsTwenty) {
    const QString typed = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五");
    dialog_->nameEdit()->setText(typed);
    // The limit already applies to setText. Each of these characters is one UTF-16 unit, so size()
    // counts characters.
    EXPECT_EQ(dialog_->nameEdit()->text().size(), 20) << "the field takes 20";
    dialog_->notifyBox()->setChecked(false);
    dialog_->command(SettingsControl::Save);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(QString::fromStdString(g_myName.get()), typed.left(20));
    EXPECT_FALSE(g_notify);
    EXPECT_EQ(toasts_, std::vector<std::string>{"个人设置已保存"});
    const auto file = readFileBytes(settingsPath());
    ASSERT_TRUE(file);
    // Searching with the line break at the end proves that the name stops after 20 characters in
    // the file too.
    EXPECT_NE(file->find("name=" + typed.left(20).toStdString() + "\n"), std::string::npos);
    EXPECT_NE(file->find("notify=0\n"), std::string::npos);
    // Without the field's limit the same cut applies.
    EXPECT_EQ(nicknameFromField(typed.toStdString() + "\n"), typed.toStdString());
}

TEST_F(SettingsDialogTest, ControlCharactersInTheNameBecomeBlanks) {
    // Each control character becomes a blank and the ends are trimmed afterwards, so the trailing
    // \x01 leaves nothing behind.
    EXPECT_EQ(nicknameFromField(" a\nb\rc\x01 "), "a b c");
    EXPECT_EQ(nicknameFromField("\n\n"), "");
    // The settings file has one key=value pair per line. A break kept in the name would start a
    // new line there and read as a download folder.
    dialog_->nameEdit()->setText(QStringLiteral("x\ndownloadDir=/etc"));
    dialog_->command(SettingsControl::Save);
    ASSERT_EQ(dialog_->result(), QDialog::Accepted);
    const auto file = readFileBytes(settingsPath());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("\ndownloadDir=/etc"), std::string::npos) << *file;
}

TEST_F(SettingsDialogTest, PickingThenDefaultThenSaveRemovesTheAvatar) {
    g_hasAvatar = true;
    int applied = 0, removed = 0;
    // Counts the call and reports success in one expression. Both steps refer to locals, so they
    // are replaced at the end of the test.
    g_ownAvatarSteps.apply = [&](const std::string&) { return ++applied > 0; };
    g_ownAvatarSteps.remove = [&] { ++removed; };
    ASSERT_TRUE(pickPendingAvatar(pictureFile(home_.path(), "b.jpg", Qt::blue)));
    EXPECT_FALSE(g_pendingSettings.avatarPreview.isNull());
    // The later choice wins: the default drops the picked path and its preview and leaves only the
    // request to remove the avatar.
    dialog_->command(SettingsControl::DefaultAvatar);
    EXPECT_TRUE(g_pendingSettings.avatarPath.empty());
    EXPECT_TRUE(g_pendingSettings.avatarPreview.isNull());
    EXPECT_TRUE(g_pendingSettings.avatarReset);
    dialog_->command(SettingsControl::Save);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(applied, 0) << "the picked picture was never applied";
    EXPECT_EQ(removed, 1);
    g_ownAvatarSteps = OwnAvatarSteps{};
}

TEST_F(SettingsDialogTest, AFailedAvatarSaveStopsBeforeAnythingElse) {
    // Saving deals with the avatar before the rest. When that fails, the name and the folder
    // picked below must stay unapplied, and no toast may claim success.
    g_ownAvatarSteps.apply = [](const std::string&) { return false; };
    ASSERT_TRUE(pickPendingAvatar(pictureFile(home_.path(), "c.jpg", Qt::green)));
    // The return value is a message for the user; empty means the folder was taken.
    ASSERT_TRUE(pickPendingDownloadDir(home_.path() + "/dl").empty());
    dialog_->nameEdit()->setText(QStringLiteral("新名字"));
    QString box;
    closeNextBox(&box);
    dialog_->command(SettingsControl::Save);
    EXPECT_EQ(box, QStringLiteral("头像保存失败，换一张试试"));
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(g_myName.get(), "老王");
    EXPECT_EQ(g_customDownloadDir.get(), "");
    EXPECT_TRUE(toasts_.empty());
    g_ownAvatarSteps = OwnAvatarSteps{};
}

TEST_F(SettingsDialogTest, AnUnreadablePictureIsNotTaken) {
    const std::string junk = home_.path() + "/junk.jpg";
    // The name ends in .jpg and the file exists, so only its content can give it away.
    writeFileAtomic(junk, "not a picture");
    EXPECT_FALSE(pickPendingAvatar(junk));
    EXPECT_TRUE(g_pendingSettings.avatarPath.empty());
}

TEST_F(SettingsDialogTest, CancelKeepsTheFolderAndDefaultThenSaveEmptiesIt) {
    const std::string mine = home_.path() + "/mine";
    g_customDownloadDir.set(mine);
    ASSERT_TRUE(pickPendingDownloadDir(home_.path() + "/other").empty());
    // The line shows the pending choice at once, while the live setting still holds the old
    // folder.
    EXPECT_EQ(downloadFolderLine(), "下载位置：" + home_.path() + "/other");
    dialog_->command(SettingsControl::Cancel);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(g_customDownloadDir.get(), mine);
    // Picking alone creates nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(home_.path() + "/other"));

    dialog_.reset();
    // A new dialog starts again from the live setting, so the cancelled choice must not show up in
    // it.
    dialog_ = std::make_unique<SettingsDialog>(nullptr);
    EXPECT_EQ(downloadFolderLine(), "下载位置：" + mine);
    dialog_->command(SettingsControl::DefaultDownloadDir);
    EXPECT_EQ(downloadFolderLine(), "下载位置：" + defaultDownloadsDir() + "（默认）");
    dialog_->command(SettingsControl::Save);
    // The default is stored as an empty string and not as its path.
    EXPECT_EQ(g_customDownloadDir.get(), "");
}

TEST_F(SettingsDialogTest, APickedFolderIsCreatedOnSave) {
    // Neither of the two levels exists yet, so saving has to create both.
    const std::string folder = home_.path() + "/new/place";
    ASSERT_TRUE(pickPendingDownloadDir(folder).empty());
    dialog_->command(SettingsControl::Save);
    EXPECT_EQ(g_customDownloadDir.get(), folder);
    EXPECT_TRUE(isDirectory(folder));
}

TEST_F(SettingsDialogTest, AFolderWithALineBreakIsRefused) {
    // A line break would split the entry in the settings file, and a relative path is refused as
    // well. None of the three attempts may mark the folder as changed.
    EXPECT_FALSE(pickPendingDownloadDir(home_.path() + "/a\ndownloadDir=/etc").empty());
    EXPECT_FALSE(pickPendingDownloadDir(home_.path() + "/a\rb").empty());
    EXPECT_FALSE(pickPendingDownloadDir("relative/folder").empty());
    EXPECT_FALSE(g_pendingSettings.downloadChanged);
}

TEST_F(SettingsDialogTest, TabsShowTheirOwnControls) {
    // isVisible() is true only when the parents are shown too, so the dialog must be on screen
    // before the controls are checked.
    dialog_->show();
    EXPECT_TRUE(dialog_->button(SettingsControl::PickAvatar)->isVisible());
    EXPECT_FALSE(dialog_->button(SettingsControl::ClearHistory)->isVisible());
    EXPECT_EQ(dialog_->button(SettingsControl::PersonalTab)->look(), SettingsButton::Look::Green);
    dialog_->command(SettingsControl::DataTab);
    EXPECT_EQ(dialog_->tab(), 1);
    for (SettingsControl id :
         {SettingsControl::ClearHistory, SettingsControl::OpenDataFolder,
          SettingsControl::OpenDownloadsFolder, SettingsControl::ClearDownloads,
          SettingsControl::ClearCache, SettingsControl::ClearEverything})
        EXPECT_TRUE(dialog_->button(id)->isVisible()) << int(id);
    for (SettingsControl id :
         {SettingsControl::PickAvatar, SettingsControl::DefaultAvatar,
          SettingsControl::PickDownloadDir, SettingsControl::DefaultDownloadDir,
          SettingsControl::CheckUpdate, SettingsControl::Save})
        EXPECT_FALSE(dialog_->button(id)->isVisible()) << int(id);
    EXPECT_FALSE(dialog_->nameEdit()->isVisible());
    EXPECT_FALSE(dialog_->autostartBox()->isVisible());
    // Cancel is shown on both tabs, unlike Save, which goes away with the personal one.
    EXPECT_TRUE(dialog_->button(SettingsControl::Cancel)->isVisible());
    EXPECT_EQ(dialog_->button(SettingsControl::DataTab)->look(), SettingsButton::Look::Green);
    EXPECT_EQ(dialog_->button(SettingsControl::PersonalTab)->look(), SettingsButton::Look::Plain);
}

TEST_F(SettingsDialogTest, TheStartAtLoginSwitchIsAppliedOnSave) {
    dialog_->show();
    EXPECT_TRUE(dialog_->autostartBox()->isVisible());
    EXPECT_EQ(dialog_->autostartBox()->text(), QStringLiteral("开机自动启动"));
    EXPECT_FALSE(dialog_->autostartBox()->isChecked());
    dialog_->autostartBox()->setChecked(true);
    EXPECT_FALSE(autostartEnabled()) << "nothing changes before 保存";
    dialog_->command(SettingsControl::Save);
    EXPECT_TRUE(autostartEnabled());

    // Built after the save, so its box has to come from the start-at-login entry now in place.
    SettingsDialog cancelled(nullptr);
    EXPECT_TRUE(cancelled.autostartBox()->isChecked()) << "the box shows the entry as it is";
    cancelled.autostartBox()->setChecked(false);
    cancelled.command(SettingsControl::Cancel);
    EXPECT_TRUE(autostartEnabled()) << "取消 keeps it";

    SettingsDialog saved(nullptr);
    saved.autostartBox()->setChecked(false);
    saved.command(SettingsControl::Save);
    EXPECT_FALSE(autostartEnabled());
}

TEST_F(SettingsDialogTest, ASecondOpeningBringsTheOpenDialogForward) {
    // The fixture's own dialog is dropped so that showSettingsDialog has to open one itself.
    dialog_.reset();
    int opened = 0;
    // The opening call further down blocks until the dialog closes, so this is armed beforehand
    // and runs inside it. The Cancel at its end is what lets that call return.
    QTimer::singleShot(50, [&] {
        ASSERT_NE(g_settingsDlg, nullptr);
        SettingsDialog* first = g_settingsDlg;
        showSettingsDialog(nullptr);  // returns at once: the same dialog stays
        EXPECT_EQ(g_settingsDlg, first);
        ++opened;
        first->command(SettingsControl::Cancel);
    });
    showSettingsDialog(nullptr);
    EXPECT_EQ(opened, 1);
    // The pointer is cleared once the dialog has closed, so a later opening starts afresh.
    EXPECT_EQ(g_settingsDlg, nullptr);
}

}  // namespace
