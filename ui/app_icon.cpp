/*
 * Draws the mark from a few shapes and renders it afresh at seven sizes for the icon, so no size
 * is a scaled copy of another.
 */
#include "ui/app_icon.h"

#include <QPixmap>

#include "platform/image.h"
#include "ui/theme.h"

void paintMark(QPainter& p, const QRectF& box) {
    // The unit comes from the width alone. In a box 144 wide it is 2, so the white shape is 88 by
    // 60.
    const double u = box.width() / 72.0;
    auto at = [&](double x, double y, double w, double h) {
        return QRectF(box.left() + x * u, box.top() + y * u, w * u, h * u);
    };
    p.fillPath(roundedRectPath(at(0, 0, 72, 72), 16 * u), colours::deepGreen);
    p.fillPath(roundedRectPath(at(14, 18, 44, 30), 8 * u), colours::white);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colours::deepGreen);
    for (double x : {19.0, 32.0, 45.0}) p.drawEllipse(at(x, 29, 8, 8));
    p.restore();
}

QIcon appIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        preparePainter(p);
        paintMark(p, QRectF(0, 0, side, side));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
