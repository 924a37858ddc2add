/*
 * Shows one network report as text in a window of its own. showDiagWindow() creates the window or
 * reuses the open one, then refresh() writes a waiting line, starts runDiagnostics() and lets its
 * callback replace that line with the report. g_diagWindow points to the open window and goes back
 * to null when it is destroyed.
 */
#include "ui/diag_window.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "net/diagnostics.h"
#include "ui/app_icon.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

DiagWindow* g_diagWindow = nullptr;

DiagWindow::DiagWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setWindowTitle("网络诊断");
    setWindowIcon(appIcon());
    setAttribute(Qt::WA_DeleteOnClose);
    resize(sc(640), sc(480));
    keepInWorkArea(this, owner);
    view_ = new QPlainTextEdit(this);
    view_->setReadOnly(true);
    view_->setFont(g_fontSmall);
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    refreshButton_ = new QPushButton("重新诊断", this);
    auto* copy = new QPushButton("复制", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(refreshButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(buttons);
    QObject::connect(refreshButton_, &QPushButton::clicked, this, [this] { refresh(); });
    QObject::connect(copy, &QPushButton::clicked, this,
                     [this] { QGuiApplication::clipboard()->setText(text()); });
    // WA_DeleteOnClose frees the window on close, so the global must be cleared or the next
    // showDiagWindow() would use a dead pointer.
    QObject::connect(this, &QObject::destroyed, [] { g_diagWindow = nullptr; });
    // Escape closes it, as it closes the dialogs.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    QObject::connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void DiagWindow::refresh() {
    // One report at a time: a request made while one is running is dropped, and the callback
    // resets busy_.
    if (busy_) return;
    busy_ = true;
    refreshButton_->setEnabled(false);
    view_->setPlainText("正在诊断…（探测每个用户的 TCP 端口，最多几秒）");
    // The callback may come after the window is gone; QPointer then reads null.
    QPointer<DiagWindow> self(this);
    runDiagnostics([self](const DiagReport& r) {
        if (!self) return;  // closed meanwhile
        self->busy_ = false;
        self->refreshButton_->setEnabled(true);
        self->view_->setPlainText(qs(diagText(r)));
    });
}

QString DiagWindow::text() const {
    return view_->toPlainText();
}

void showDiagWindow(QWidget* owner) {
    if (!g_diagWindow) g_diagWindow = new DiagWindow(owner);
    g_diagWindow->show();
    g_diagWindow->raise();
    g_diagWindow->activateWindow();
    g_diagWindow->refresh();
}
