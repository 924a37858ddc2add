/*
 * Draws a flat button whose colours follow look_ and whose pressed state comes from
 * QAbstractButton. The constructor scales the given rectangle once; setLook stores the new look
 * and asks for a repaint, and paintEvent works the colours out afresh each time.
 */
#include "settings/settings_button.h"

#include <QPainter>

#include "ui/theme.h"

SettingsButton::SettingsButton(QWidget* parent, const QString& text, QRect unscaled, Look look)
    : QAbstractButton(parent), look_(look) {
    setText(text);
    setFont(g_font);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(sc(unscaled.x()), sc(unscaled.y()), sc(unscaled.width()), sc(unscaled.height()));
}

void SettingsButton::setLook(Look look) {
    look_ = look;
    update();
}

void SettingsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    QColor fill = look_ == Look::Green ? colours::brandGreen
                  : look_ == Look::Red ? colours::danger
                                       : colours::white;
    // Held down, each channel drops to nine tenths: 255 becomes 229.
    if (isDown()) fill = QColor(fill.red() * 9 / 10, fill.green() * 9 / 10, fill.blue() * 9 / 10);
    fillRoundRect(p, rect(), sc(6), fill);
    const QColor ink = look_ == Look::Plain ? colours::textSecondary : colours::white;
    drawTextC(p, text(), rect(), g_font, ink, kSingleLine | kVCenter | kHCenter);
}
