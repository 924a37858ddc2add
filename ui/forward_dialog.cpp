/*
 * Lets the user pick a conversation for the selected messages and sends them there.
 * showForwardDialog() is the way in: it runs the dialog modally, reads chosenConv() and calls
 * forwardSelectedTo() only after an accept. The green button, a double click and Enter all end in
 * forward(), which stores the choice and accepts.
 */
#include "ui/forward_dialog.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPointer>

#include "core/toast.h"
#include "ui/buttons.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

namespace {

// Set while the dialog runs; the dialog lives on the stack of showForwardDialog(), which clears
// this pointer after exec().
QPointer<ForwardDialog> g_forwardDlg;

}  // namespace

ForwardDialog::ForwardDialog(QWidget* owner, std::vector<ForwardTarget> targets)
    : QDialog(owner), targets_(std::move(targets)), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("转发"));
    setFixedSize(sc(420), sc(520));
    list_->setFont(g_font);
    list_->setGeometry(sc(28), sc(52), width() - sc(56), height() - sc(140));
    // Rows are added in the order of targets_, so a row number is also an index into it; sorting
    // the list would break forward().
    for (const ForwardTarget& t : targets_) {
        auto* item = new QListWidgetItem(qs(t.label), list_);
        item->setSizeHint(QSize(0, sc(34)));
    }
    if (!targets_.empty()) list_->setCurrentRow(0);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { forward(); });

    // The selection bar's styles: green 转发, white 取消.

    auto* ok =
        new ParloraButton(this, buttonStyle(MainControl::SelectForward), QStringLiteral("转发"));
    auto* cancel =
        new ParloraButton(this, buttonStyle(MainControl::SelectCancel), QStringLiteral("取消"));
    ok->setGeometry(width() - sc(232), height() - sc(66), sc(104), sc(42));
    cancel->setGeometry(width() - sc(116), height() - sc(66), sc(104), sc(42));
    connect(ok, &QAbstractButton::clicked, this, [this] { forward(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    scrollWhenTooLarge(this, owner, [this](QPainter& p, QSize page) { paintPage(p, page); });
}

void ForwardDialog::forward() {
    const int row = list_->currentRow();
    // With an empty list the current row is -1: the dialog stays open.
    if (row < 0 || row >= static_cast<int>(targets_.size())) return;
    chosen_ = targets_[row].conv;
    accept();
}

void ForwardDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        forward();
        return;
    }
    QDialog::keyPressEvent(e);  // Escape rejects
}

void ForwardDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    paintPage(p, size());
}

// Also handed to scrollWhenTooLarge(), so it must draw by the given page size and not by size().
void ForwardDialog::paintPage(QPainter& p, QSize page) {
    fillRectC(p, QRect(QPoint(0, 0), page), colours::panelGrey);
    drawTextC(p, QStringLiteral("转发到（不显示消息来源）"),
              QRect(sc(28), sc(18), page.width() - sc(28), page.height() - sc(18)), g_fontBold,
              colours::textPrimary, kSingleLine);
}

void showForwardDialog(QWidget* mainWindow) {
    if (selectedCount() == 0) {
        showToast("先选择要转发的消息");
        return;
    }
    // exec() runs its own event loop, so this function can be entered again while the dialog is
    // open.
    if (g_forwardDlg) {
        g_forwardDlg->raise();
        g_forwardDlg->activateWindow();
        return;
    }
    ForwardDialog dialog(mainWindow, forwardTargets());
    g_forwardDlg = &dialog;
    dialog.list()->setFocus();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const std::string target = dialog.chosenConv();
    g_forwardDlg = nullptr;
    if (mainWindow) {
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    if (accepted && !target.empty()) forwardSelectedTo(target);
}
