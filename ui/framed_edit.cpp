#include "ui/framed_edit.h"

#include <QPainter>

#include "ui/theme.h"

namespace {
const QColor kFrame{0xC8, 0xC8, 0xC8};
}  // namespace

void paintEditFrame(QPainter& p, QSize size, bool focused) {
    fillFrame(p, QRectF(QPointF(0, 0), QSizeF(size)), focused ? colours::brandGreen : kFrame,
              kEditFrameWidth);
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
