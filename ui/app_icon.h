// The program's mark: a green rounded square with a white speech box of three dots.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QRectF>

// Paints the mark into a square box; its design is 72 units wide.
void paintMark(QPainter& p, const QRectF& box);
QIcon appIcon();
