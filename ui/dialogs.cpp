#include "ui/dialogs.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "conversations/selection.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "ui/theme.h"

namespace {
const QString kTitle = QStringLiteral("Parlora");
}  // namespace

std::vector<std::string> askOpenFilesDialog(QWidget* owner, bool photos) {
    const QString title = photos ? QStringLiteral("选择照片") : QStringLiteral("选择附件");
    // File names here are case-sensitive: a camera's IMG_0001.JPG is a photo too.
    const QString photoFilter = QStringLiteral(
        "照片 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.JPG *.JPEG *.PNG *.GIF *.WEBP *.BMP)");
    const QString allFilter = QStringLiteral("所有文件 (*)");
    const QString filter = photos ? photoFilter + ";;" + allFilter : allFilter;
    std::vector<std::string> paths;
    for (const QString& f : QFileDialog::getOpenFileNames(owner, title, QString(), filter))
        paths.push_back(f.toStdString());
    return paths;
}

std::string askSavePathDialog(QWidget* owner, const std::string& proposal) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("保存文件"), qs(proposal),
                                        QStringLiteral("所有文件 (*)"))
        .toStdString();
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

void clipboardSetText(const std::string& text) {
    QGuiApplication::clipboard()->setText(qs(toUtf8(text)));
}

void clipboardSetPicture(const Bitmap& picture) {
    QGuiApplication::clipboard()->setImage(picture);
}

void openWithDefaultHandler(const std::string& pathOrUrl) {
    const QString target = qs(pathOrUrl);
    const QUrl url =
        target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
    QDesktopServices::openUrl(url);
}

void runConversationMenu(QWidget* button) {
    QMenu menu(button);
    menu.setFont(g_font);
    QAction* clear = menu.addAction(QStringLiteral("删除聊天记录（仅本机）"));
    const QPoint below(button->width() - menu.sizeHint().width(), button->height() + sc(4));
    if (menu.exec(button->mapToGlobal(below)) == clear) deleteCurrentConversation();
}

void installDialogHooks(QWidget* owner) {
    const QPointer<QWidget> o(owner);
    g_ui.askOpenFiles = [o](bool photos) { return askOpenFilesDialog(o, photos); };
    g_ui.askSavePath = [o](const std::string& name) { return askSavePathDialog(o, name); };
    g_ui.askYesNo = [o](const std::string& text) { return askYesNoBox(o, text); };
    g_ui.showInfo = [o](const std::string& text) { showInfoBox(o, text); };
    g_ui.showError = [o](const std::string& text) { showErrorBox(o, text); };
    g_ui.copyText = clipboardSetText;
    g_ui.copyPicture = clipboardSetPicture;
    g_ui.openExternally = openWithDefaultHandler;
}
