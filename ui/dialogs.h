// The desktop's side of asking and telling: file pickers, the save dialog,
// message boxes, the clipboard, opening with the default handler, and the
// chat's conversation menu. Each is one g_ui hook's widget version.
#pragma once

#include <QMessageBox>
#include <string>
#include <vector>

#include "platform/image.h"

class QWidget;

// A message box that shows its text as typed: the texts carry names and words
// of peers, and a tag in them must not turn into formatting or a link.
QMessageBox::StandardButton plainMessageBox(
    QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The folder a picker opens in: the last one used for that kind in this run,
// else the pictures folder for photos and the home folder for files.
QString pickerStartFolder(bool photos);
void rememberPickerFolder(bool photos, const QString& folder);
// Files to send, in the dialog's order; empty when cancelled.
std::vector<std::string> askOpenFilesDialog(QWidget* owner, bool photos);
// Where to save a copy of a file, starting at `proposal` (a full path);
// empty when cancelled. Overwriting asks first.
std::string askSavePathDialog(QWidget* owner, const std::string& proposal);
// A warning with Yes and No, No the default; true for Yes.
bool askYesNoBox(QWidget* owner, const std::string& text);
void showInfoBox(QWidget* owner, const std::string& text);
void showErrorBox(QWidget* owner, const std::string& text);
void showWarningBox(QWidget* owner, const std::string& text);
// One existing picture file for the avatar; empty when cancelled.
std::string askAvatarFileDialog(QWidget* owner);
void clipboardSetText(const std::string& text);
void clipboardSetPicture(const Bitmap& picture);
// A local path, or an address with a scheme ("https://...").
void openWithDefaultHandler(const std::string& pathOrUrl);
// The chat menu button's menu, right-aligned under the button.
void runConversationMenu(QWidget* button);
// Its item, also offered by a right click on a conversation's row.
inline constexpr const char* kClearHistoryItem = "删除聊天记录（仅本机）";

// Fills askOpenFiles, askSavePath, askYesNo, showInfo, showError,
// showWarning, askAvatarFile, copyText, copyPicture and openExternally with the versions above, owned by `owner`
// (the main window).
void installDialogHooks(QWidget* owner);
