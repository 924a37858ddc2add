// Edit boxes keep all four edges of their frame at every scale: the program's
// own (1.25, 1.5, 2 from the screen's DPI) and the device pixel ratio the
// desktop applies on top (QT_SCALE_FACTOR, Xft.dpi).
#include <gtest/gtest.h>

#include <QImage>

#include "tests/ui/main_test_support.h"
#include "ui/framed_edit.h"

namespace {

bool isFrame(QColor c) {
    // Grey of the frame or the focus green; never the white of the box or the panel grey.
    const bool grey = c.red() < 0xE0 && std::abs(c.red() - c.green()) < 8 &&
                      std::abs(c.green() - c.blue()) < 8;
    const bool green = c.green() > c.red() + 60;
    return grey || green;
}

// The widget painted at a device pixel ratio, as the desktop would show it.
QImage renderAt(QWidget* w, qreal dpr) {
    QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_ARGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::magenta);
    w->render(&img);
    return img;
}

struct Edges {
    bool left, top, right, bottom;
};

Edges edgesOf(const QImage& img) {
    const int w = img.width(), h = img.height();
    return {isFrame(img.pixelColor(0, h / 2)), isFrame(img.pixelColor(w / 2, 0)),
            isFrame(img.pixelColor(w - 1, h / 2)), isFrame(img.pixelColor(w / 2, h - 1))};
}

class EditFrameTest : public MainWindowTest {};

TEST_F(EditFrameTest, EveryEdgeShowsAtEveryScale) {
    for (double dpi : {96.0, 120.0, 144.0, 192.0}) {
        initTheme(dpi);
        g_main->resize(sc(1120), sc(740));
        g_main->layoutMain();
        QWidget* edits[] = {g_edit, g_main->searchEdit()};
        for (QWidget* edit : edits) {
            for (qreal dpr : {1.0, 1.25, 1.5, 2.0}) {
                const Edges e = edgesOf(renderAt(edit, dpr));
                const std::string where = std::string(edit->metaObject()->className()) +
                                          " scale " + std::to_string(dpi / 96) + " dpr " +
                                          std::to_string(dpr);
                EXPECT_TRUE(e.left) << where;
                EXPECT_TRUE(e.top) << where;
                EXPECT_TRUE(e.right) << where;
                EXPECT_TRUE(e.bottom) << where;
            }
        }
    }
}

TEST_F(EditFrameTest, FocusTurnsTheFrameGreen) {
    g_main->show();
    g_edit->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(g_edit->hasFocus());
    const QImage img = renderAt(g_edit, 1.0);
    const QColor edge = img.pixelColor(img.width() / 2, 0);
    EXPECT_EQ(edge, colours::brandGreen);
    const QImage search = renderAt(g_main->searchEdit(), 1.0);
    EXPECT_NE(search.pixelColor(search.width() / 2, 0), colours::brandGreen);
}

}  // namespace
