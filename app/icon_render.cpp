// parlora-icon-render SIZE OUT.png: the program's mark as a PNG, for the icon
// theme's fixed sizes at build time. Painting on a QImage needs no display.
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "ui/app_icon.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    const int side = argc == 3 ? std::atoi(argv[1]) : 0;
    if (side <= 0 || side > 4096) {
        std::fprintf(stderr, "usage: parlora-icon-render SIZE OUT.png\n");
        return 2;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    preparePainter(p);
    paintMark(p, QRectF(0, 0, side, side));
    p.end();
    return image.save(argv[2], "PNG") ? 0 : 1;
}
