/*
 * Shows a plain message box for any result but a newer version; for that, it asks and opens the
 * download page only if the user agrees.
 */
#include "settings/update_boxes.h"

#include <QMessageBox>
#include <QPushButton>

#include "preferences/update_check.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

void showUpdateResult(QWidget* owner, const UpdateResult& result) {
    const UpdateTexts t = updateTexts(result);
    if (result.kind != UpdateResult::Kind::Newer) {
        plainMessageBox(owner, t.warning ? QMessageBox::Warning : QMessageBox::Information,
                        qs(t.title), qs(t.text));
        return;
    }
    // Notes come from the server: shown as text, never as markup or links.
    QMessageBox box(QMessageBox::Information, qs(t.title), qs(t.instruction), QMessageBox::NoButton,
                    owner);
    box.setTextFormat(Qt::PlainText);
    // Replaces the constructor's text, now that the plain format is set.
    box.setText(qs(t.instruction + "\n\n" + t.text));
    QPushButton* download = box.addButton(QStringLiteral("去下载"), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    box.setDefaultButton(download);
    // Escape counts as the later button, so dismissing the box that way doesn't open the page.
    box.setEscapeButton(later);
    box.exec();
    if (box.clickedButton() == download) openDownloadPage(result);
}
