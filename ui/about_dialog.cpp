/*
 * Shows a fixed-size modal dialog whose texts are painted straight onto the widget, with one real
 * child button that accepts it. showAboutDialog builds the dialog on the stack and publishes it in
 * g_aboutDlg while exec runs, so a second request in that time only raises the open one. Both
 * paintEvent and the callback given to scrollWhenTooLarge draw through paintPage, which lays
 * everything out from the page size it is handed.
 */
#include "ui/about_dialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

#include "core/version.h"
#include "ui/app_icon.h"
#include "ui/message_edit.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

// Points to a stack object, so it is non-null only while showAboutDialog runs the dialog; don't
// keep a copy beyond that.
AboutDialog* g_aboutDlg = nullptr;

namespace {

const char* kDescription =
    "Parlora 是一款局域网聊天应用。无需注册账号，无需服务器，同一局域网内的设备打开 Parlora "
    "后会自动发现彼此，即可开始聊天。\n\n支持公共广场群聊与一对一私聊，可发送文字、照片和任意"
    "大小的附件，支持引用回复、自定义头像与昵称。所有消息只在局域网内直接传输，不经过互联网。";
const char* kNotice = "版权声明\nParlora 由 Parlora 开发团队制作，保留所有权利。";

// The dialog's one button: green, never drawn pressed.
class OkButton : public QAbstractButton {
  public:
    explicit OkButton(QWidget* parent) : QAbstractButton(parent) {
        setText("确定");
        setFont(g_font);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        preparePainter(p);
        fillRoundRect(p, rect(), sc(6), colours::brandGreen);
        drawTextC(p, text(), rect(), g_font, colours::white, kSingleLine | kVCenter | kHCenter);
    }
};

}  // namespace

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle("关于 Parlora");
    setWindowIcon(appIcon());
    setFixedSize(sc(460), sc(560));
    auto* ok = new OkButton(this);
    // Before scaling, the button spans 504 to 544 of the 560 high page. The notice in paintPage
    // ends at 496, so moving one means checking the other.
    ok->setGeometry((width() - sc(120)) / 2, height() - sc(56), sc(120), sc(40));
    QObject::connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    ok->setFocus();
    scrollWhenTooLarge(this, owner, [this](QPainter& p, QSize page) { paintPage(p, page); });
}

void AboutDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        accept();
    else
        QDialog::keyPressEvent(e);  // Escape rejects
}

void AboutDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    paintPage(p, size());
}

void AboutDialog::paintPage(QPainter& p, QSize page) {
    const int cw = page.width(), ch = page.height(), cx = cw / 2;
    fillRectC(p, QRect(QPoint(0, 0), page), colours::white);
    paintMark(p, QRectF(cx - sc(36), sc(28), sc(72), sc(72)));
    drawTextC(p, "Parlora", ltrb(0, sc(112), cw, sc(148)), g_fontTitle, colours::textPrimary,
              kSingleLine | kVCenter | kHCenter);
    drawTextC(p, QStringLiteral("版本 ") + QLatin1String(kAppVersion), ltrb(0, sc(148), cw, sc(172)),
              g_fontSmall, colours::textTertiary, kSingleLine | kHCenter);
    // The block reaches down to the notice: with the fallback fonts' taller
    // lines, a box ending at 330 would drop the last line of the text.
    drawTextC(p, kDescription, ltrb(sc(36), sc(188), cw - sc(36), ch - sc(124)), g_font,
              QColor(0x44, 0x44, 0x44), kWordBreak | kEditWrap);
    drawTextC(p, kNotice, ltrb(sc(36), ch - sc(116), cw - sc(36), ch - sc(64)), g_fontSmall,
              colours::textTertiary, kWordBreak | kHCenter);
}

void showAboutDialog(QWidget* owner) {
    if (g_aboutDlg) {
        g_aboutDlg->raise();
        g_aboutDlg->activateWindow();
        return;
    }
    AboutDialog dlg(owner);
    g_aboutDlg = &dlg;
    // exec() runs a nested event loop from which showAboutDialog can be entered again, so the
    // pointer is set before it and cleared before dlg goes out of scope.
    dlg.exec();
    g_aboutDlg = nullptr;
    if (owner) owner->activateWindow();
    if (g_edit) g_edit->setFocus();
}
