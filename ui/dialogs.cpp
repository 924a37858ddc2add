/*
 * Asks the user for files, save paths and confirmations, shows messages, and reaches the clipboard
 * and the default programs. installDialogHooks() puts these functions into g_ui, so that callers
 * need no widget. The open and save pickers share roomyPicker() for their size. The dialogs run
 * modally and return once the user has answered; a cancelled picker gives an empty result. The
 * open picker also keeps its last folder for the next call.
 */
#include "ui/dialogs.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QHeaderView>
#include <QPointer>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>

#include "conversations/selection.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

namespace {
const QString kTitle = QStringLiteral("Parlora");
}  // namespace

namespace {
// Where the last pick of each kind was made, for the next one (this run only).
QString s_lastPhotoFolder, s_lastFileFolder;

// Qt's own dialog (where the desktop offers none) opens small and cuts the
// names: give it room. A native dialog has no such children and sizes itself.
void roomyPicker(QFileDialog& dialog, QWidget* owner) {
    keepInWorkArea(&dialog, owner);
    // boundedTo() takes the smaller value for each side, so on a small screen the wish of 880 by
    // 540 shrinks to the room left inside the window's decoration.
    dialog.resize(QSize(sc(880), sc(540))
                      .boundedTo(clientRoomIn(workAreaNear(owner), decorationOf(&dialog))));
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        tree->header()->resizeSection(0, sc(440));
}
}  // namespace

QString pickerStartFolder(bool photos) {
    // The remembered folder may have been deleted or unmounted since, so it is checked again
    // before use; otherwise photos try the pictures folder, and both kinds end at home.
    const QString& last = photos ? s_lastPhotoFolder : s_lastFileFolder;
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    if (photos) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    }
    return QDir::homePath();
}

void rememberPickerFolder(bool photos, const QString& folder) {
    (photos ? s_lastPhotoFolder : s_lastFileFolder) = folder;
}

std::vector<std::string> askOpenFilesDialog(QWidget* owner, bool photos) {
    const QString title = photos ? QStringLiteral("选择照片") : QStringLiteral("选择附件");
    // File names here are case-sensitive: a camera's IMG_0001.JPG is a photo too.
    const QString photoFilter = QStringLiteral(
        "照片 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.JPG *.JPEG *.PNG *.GIF *.WEBP *.BMP)");
    const QString allFilter = QStringLiteral("所有文件 (*)");
    QFileDialog dialog(owner, title, pickerStartFolder(photos));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The first filter is the one preselected: photos start with pictures only, and the second
    // entry still lets other files through.
    dialog.setNameFilters(photos ? QStringList{photoFilter, allFilter} : QStringList{allFilter});
    roomyPicker(dialog, owner);
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted) return paths;
    for (const QString& f : dialog.selectedFiles()) paths.push_back(f.toStdString());
    // Only a completed pick moves the start folder; the first file stands for the whole pick.
    if (!paths.empty()) rememberPickerFolder(photos, QFileInfo(qs(paths.front())).absolutePath());
    return paths;
}

std::string askSavePathDialog(QWidget* owner, const std::string& proposal) {
    QFileDialog dialog(owner, QStringLiteral("保存文件"), QString(),
                       QStringLiteral("所有文件 (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Selecting a full path sets both the folder and the proposed name.
    dialog.selectFile(qs(proposal));
    roomyPicker(dialog, owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

QMessageBox::StandardButton plainMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Only Yes gives true: Enter falls on the default No, and Escape picks No as well.
bool askYesNoBox(QWidget* owner, const std::string& text) {
    return plainMessageBox(owner, QMessageBox::Warning, kTitle, qs(text),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void showInfoBox(QWidget* owner, const std::string& text) {
    plainMessageBox(owner, QMessageBox::Information, kTitle, qs(text));
}

void showErrorBox(QWidget* owner, const std::string& text) {
    plainMessageBox(owner, QMessageBox::Critical, kTitle, qs(text));
}

void showWarningBox(QWidget* owner, const std::string& text) {
    plainMessageBox(owner, QMessageBox::Warning, kTitle, qs(text));
}

std::string askAvatarFileDialog(QWidget* owner) {
    const QString filter = QStringLiteral(
        "图片 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.JPG *.JPEG *.PNG *.GIF *.WEBP *.BMP)");
    return QFileDialog::getOpenFileName(owner, QStringLiteral("选择头像"), QString(), filter)
        .toStdString();
}

void clipboardSetText(const std::string& text) {
    QGuiApplication::clipboard()->setText(qs(toUtf8(text)));
}

void clipboardSetPicture(const Bitmap& picture) {
    QGuiApplication::clipboard()->setImage(picture);
}

void openWithDefaultHandler(const std::string& pathOrUrl) {
    const QString target = qs(pathOrUrl);
    // A local path must not be parsed as a URL: in /tmp/a#1.txt the # would start a fragment,
    // while fromLocalFile() keeps it in the file name.
    const QUrl url =
        target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
    QDesktopServices::openUrl(url);
}

void runConversationMenu(QWidget* button) {
    QMenu menu(button);
    menu.setFont(g_font);
    QAction* clear = menu.addAction(qs(kClearHistoryItem));
    // The menu's width depends on its font and item, so it is measured after both are set. A 40
    // wide button and a 180 wide menu give x = -140, which brings the right edges together.
    const QPoint below(button->width() - menu.sizeHint().width(), button->height() + sc(4));
    // A dismissed menu returns null, which never equals the item, so nothing is deleted.
    if (menu.exec(button->mapToGlobal(below)) == clear) deleteCurrentConversation();
}

void installDialogHooks(QWidget* owner) {
    // The hooks may outlive the owner; the guarded pointer then becomes null and the dialogs open
    // without a parent.
    const QPointer<QWidget> o(owner);
    g_ui.askOpenFiles = [o](bool photos) { return askOpenFilesDialog(o, photos); };
    g_ui.askSavePath = [o](const std::string& name) { return askSavePathDialog(o, name); };
    g_ui.askYesNo = [o](const std::string& text) { return askYesNoBox(o, text); };
    g_ui.showInfo = [o](const std::string& text) { showInfoBox(o, text); };
    g_ui.showError = [o](const std::string& text) { showErrorBox(o, text); };
    g_ui.showWarning = [o](const std::string& text) { showWarningBox(o, text); };
    g_ui.askAvatarFile = [o] { return askAvatarFileDialog(o); };
    g_ui.copyText = clipboardSetText;
    g_ui.copyPicture = clipboardSetPicture;
    g_ui.openExternally = openWithDefaultHandler;
}
