/*
 * Asks for a name and an optional avatar before the main window opens. enter() checks the name,
 * stores it in g_myName, saves the settings and calls enterMain_; closing the window without that
 * calls leave_ as long as there is no main window. layoutGate() places the avatar tile for both
 * painting and mouse hits, so picture and click area stay together. The tile is painted, not a
 * widget: the gate itself takes focus and keys for it.
 */
#include "ui/gate.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>

#include "core/registries.h"
#include "core/settings.h"
#include "core/text.h"
#include "media/avatar.h"
#include "ui/accessible_keys.h"
#include "ui/accessible_painted.h"
#include "ui/app_icon.h"
#include "ui/avatar_paint.h"
#include "ui/buttons.h"
#include "ui/dialogs.h"
#include "ui/framed_edit.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"

EntryGate* g_gate = nullptr;
// Tells closeEvent() that the gate closes because a name was accepted, at a time when g_main may
// still be null.
bool g_enteringMain = false;

EntryGate::EntryGate(std::function<void()> enterMain, std::function<void()> leave)
    : enterMain_(std::move(enterMain)), leave_(std::move(leave)) {
    installAccessibleFactory();
    setWindowTitle("Parlora");
    setWindowIcon(appIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Qt no longer clears the background, so paintEvent() must fill the whole window first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sc(520), sc(640));
    // The card is centred: a gate cut to the work area still shows all of it.
    keepInWorkArea(this);
    name_ = new FramedLineEdit(this);
    name_->setMaxLength(20);
    name_->setAlignment(Qt::AlignCenter);
    name_->setPlaceholderText("先起个名字");
    name_->setFont(g_font);
    enter_ = makeButton(this, ButtonStyle::Primary, "进入聊天");
    QObject::connect(name_, &QLineEdit::returnPressed, this, [this] { enter(); });
    QObject::connect(enter_, &QAbstractButton::clicked, this, [this] { enter(); });
    // Tab reaches the avatar tile too, after the box and the button: the gate
    // itself takes the focus for it.
    setFocusPolicy(Qt::TabFocus);
    layoutGate();
}

QRect EntryGate::cardRect() const {
    const int w = sc(360), h = sc(480);
    // Before scaling, a 520 by 640 window leaves (520 - 360) / 2 = 80 at the sides and (640 - 480)
    // / 2 = 80 above and below.
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void EntryGate::layoutGate() {
    const QRect card = cardRect();
    // QRect::right() is one less than left plus width, so the edge is computed by hand.
    const int left = card.left(), top = card.top(), right = card.left() + card.width();
    const int cx = (left + right) / 2;
    avatarRect_ = ltrb(cx - sc(44), top + sc(92), cx + sc(44), top + sc(180));
    name_->setGeometry(left + sc(40), top + sc(252), card.width() - sc(80), sc(44));
    enter_->setGeometry(left + sc(40), top + sc(330), card.width() - sc(80), sc(48));
    update();
}

void EntryGate::resizeEvent(QResizeEvent*) {
    layoutGate();
}

void EntryGate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    fillRectC(p, rect(), colours::deepGreen);
    const QRect card = cardRect();
    fillRoundRect(p, card, sc(14), colours::white);
    const int right = card.left() + card.width();
    drawTextC(p, "Parlora", ltrb(card.left(), card.top() + sc(30), right, card.top() + sc(72)),
              g_fontTitle, colours::textPrimary, kSingleLine | kVCenter | kHCenter);
    drawAvatar(p, g_myCid, g_myName.get(), avatarRect_);
    if (hasFocus()) paintKeyCursor(p, avatarRect_.adjusted(-sc(4), -sc(4), sc(4), sc(4)));
    const int bottom = avatarRect_.top() + avatarRect_.height();
    drawTextC(p, "点击上传头像（也可以用默认头像）",
              ltrb(card.left(), bottom + sc(10), right, bottom + sc(36)), g_fontSmall,
              colours::deepGreen, kSingleLine | kHCenter);
}

void EntryGate::enter() {
    // Trimming comes before the empty check and the cut to 20, so blanks around a name neither
    // pass for one nor use up its length.
    const std::string name = trimW(utf16Prefix(name_->text().toStdString(), 127));
    if (name.empty()) {
        QMessageBox::information(this, "Parlora", "先起个名字再进入");
        name_->setFocus();
        return;
    }
    g_myName.set(utf16Prefix(name, 20));
    saveSettings();
    // close() runs closeEvent() at once, so the flag must be set before it, or leave_() would be
    // called while there is no main window yet. deleteLater() waits for the event loop: this call
    // comes from a signal of a child widget, and enterMain_ is still needed below.
    g_enteringMain = true;
    g_gate = nullptr;
    close();
    deleteLater();
    enterMain_();
}

// The hint under the tile counts as well: a band 40 high that reaches 80 past the tile on both
// sides, before scaling.
bool EntryGate::opensAvatarPicker(QPoint at) const {
    const QRect& a = avatarRect_;
    const int bottom = a.top() + a.height(), right = a.left() + a.width();
    return a.contains(at) || ltrb(a.left() - sc(80), bottom, right + sc(80), bottom + sc(40)).contains(at);
}

void EntryGate::chooseAvatar(const std::string& path) {
    if (path.empty()) return;
    if (!applyAvatarFile(path)) showWarningBox(this, kUnreadablePicture);
    update();
}

void EntryGate::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && opensAvatarPicker(e->position().toPoint())) pickAvatar();
}

void EntryGate::pickAvatar() {
    chooseAvatar(askAvatarFileDialog(g_main ? static_cast<QWidget*>(g_main) : this));
}

void EntryGate::keyPressEvent(QKeyEvent* e) {
    // Keys the name box passes on (its Enter) are not the tile's.
    if (pressesRow(e->key()) && hasFocus())
        pickAvatar();
    else
        QWidget::keyPressEvent(e);
}

// The key cursor around the tile depends on the focus, so gaining or losing it repaints.
void EntryGate::focusInEvent(QFocusEvent*) {
    update();
}

void EntryGate::focusOutEvent(QFocusEvent*) {
    update();
}

void EntryGate::closeEvent(QCloseEvent* e) {
    e->accept();
    // Closing the gate before a name was entered ends the program.
    if (!g_main && !g_enteringMain) leave_();
}
