#include "ui/framed_edit.h"

#include <QPainter>

#include "ui/theme.h"

namespace {
const QColor kFrame{0xC8, 0xC8, 0xC8};
}  // namespace

void paintEditFrame(QPainter& p, QSize size, bool focused) {
    const QColor c = focused ? colours::brandGreen : kFrame;
    const qreal w = size.width(), h = size.height(), k = kEditFrameWidth;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(0, 0, w, k), c);
    p.fillRect(QRectF(0, h - k, w, k), c);
    p.fillRect(QRectF(0, 0, k, h), c);
    p.fillRect(QRectF(w - k, 0, k, h), c);
    p.restore();
}

FramedLineEdit::FramedLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(sc(6), 0, sc(6), 0);
}

void FramedLineEdit::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    QPainter p(this);
    // A centred box hides its cue while it has the focus; the cue is the only
    // hint of what the box is for, so it stays until something is typed.
    if (hasFocus() && text().isEmpty() && (alignment() & Qt::AlignHCenter) &&
        !placeholderText().isEmpty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, placeholderText());
    }
    paintEditFrame(p, size(), hasFocus());
}
