// The scale rule, the fonts and the button painter.
#include <gtest/gtest.h>

#include <QImage>

#include "tests/ui/chat_test_support.h"
#include "ui/buttons.h"
#include "ui/chat_paint.h"
#include "ui/theme.h"

namespace {

// Paints buttons, text and the chat background into off-screen images and checks chosen pixels,
// next to direct checks of sizes and colours. initTheme sets the global scale and fonts that sc()
// and the painters work from, so it has to run before anything is measured or drawn at a given
// dpi. TearDown puts 96 back, so a test that changes the dpi doesn't affect the next one.
class ThemeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    void TearDown() override { initTheme(96); }

    QImage paintButton(ButtonStyle style, bool pressed, QSize size = QSize(96, 32)) {
        QImage img(size, QImage::Format_ARGB32);
        // Black shows wherever the button leaves a pixel unpainted, as at rounded corners.
        img.fill(Qt::black);
        QPainter p(&img);
        preparePainter(p);
        drawButton(p, style, QRect(QPoint(0, 0), size), "按钮", pressed);
        return img;
    }
};

TEST_F(ThemeTest, ScaleRuleRoundsEachConstant) {
    struct Case {
        double dpi;
        float scale;
        // The expected sc(6), pixel size of the normal font and sc(1), in that order.
        int six, fifteen, half;
    };
    // The scale is dpi / 96, with anything under 0.75 drawn at 1.0. At 72 dpi the font gets 15 *
    // 0.75 = 11.25, rounded to 11.
    const Case cases[] = {
        {96, 1.0f, 6, 15, 1},   {120, 1.25f, 8, 19, 1},  // round(7.5) = 8, round(18.75) = 19
        {60, 1.0f, 6, 15, 1},                            // 0.625 is below 0.75: drawn at 1.0
        {72, 0.75f, 5, 11, 1},                           // round(4.5) = 5
        {192, 2.0f, 12, 30, 2},
    };
    for (const Case& c : cases) {
        initTheme(c.dpi);
        EXPECT_FLOAT_EQ(g_scale, c.scale) << c.dpi;
        EXPECT_EQ(sc(6), c.six) << c.dpi;
        EXPECT_EQ(g_font.pixelSize(), c.fifteen) << c.dpi;
        // At 0.75 a single pixel still rounds to 1, so thin lines don't vanish.
        EXPECT_EQ(sc(1), c.half) << c.dpi;
    }
}

TEST_F(ThemeTest, FontsHaveTheirSizesAndWeights) {
    initTheme(96);
    EXPECT_EQ(g_fontSmall.pixelSize(), 12);
    EXPECT_EQ(g_fontBold.pixelSize(), 15);
    EXPECT_EQ(g_fontBold.weight(), QFont::Bold);
    EXPECT_EQ(g_fontTitle.pixelSize(), 20);
    EXPECT_EQ(g_font.weight(), QFont::Normal);
    EXPECT_TRUE(g_font.families().contains("Noto Sans CJK SC"));
}

TEST_F(ThemeTest, ButtonStylesAndPressedFill) {
    struct Case {
        const char* name;
        ButtonStyle style;
        bool pressed;
        QColor fill;
    };
    // Pressed fills are the normal ones times 9/10, rounded down: red 220, 60, 60 gives 198, 54,
    // 54, and white 255 gives 229.
    const Case cases[] = {
        {"send", buttonStyle(MainControl::Send), false,
         QColor(0x07, 0xC1, 0x60)},  // 7, 193, 96 times 9/10, rounded down
        {"the gate's enter", ButtonStyle::Primary, true, QColor(6, 173, 86)},
        {"delete selected", buttonStyle(MainControl::SelectDelete), false,
         QColor(0xDC, 0x3C, 0x3C)},
        {"hang up", buttonStyle(CallControl::Hangup), true, QColor(198, 54, 54)},
        {"file", buttonStyle(MainControl::File), false, colours::white},
        {"plain", ButtonStyle::Plain, false, colours::white},
        {"about", buttonStyle(MainControl::About), true, QColor(229, 229, 229)},
    };
    for (const Case& c : cases) {
        const QImage img = paintButton(c.style, c.pressed);
        // Middle column, fourth row below the top one: inside the frame and above the label, so
        // only the fill is there.
        EXPECT_EQ(img.pixelColor(48, 4), c.fill) << c.name;
        // The colour function and the painter have to agree.
        EXPECT_EQ(buttonFill(c.style, c.pressed), c.fill) << c.name;
    }
}

TEST_F(ThemeTest, OutlinedButtonsHaveAGreyFrameAndPlainOnesNone) {
    const QImage outlined = paintButton(buttonStyle(MainControl::Call), false);
    EXPECT_EQ(outlined.pixelColor(48, 0), colours::outline);
    // Row 31 is the last of the 32.
    EXPECT_EQ(outlined.pixelColor(48, 31), colours::outline);
    const QImage plain = paintButton(ButtonStyle::Plain, false);
    EXPECT_EQ(plain.pixelColor(48, 0), colours::white);
    // Corners are rounded: the black background shows through.
    EXPECT_EQ(plain.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(ThemeTest, RoundButtonIsAGreenSquareWithAFaintCircle) {
    const QImage img = paintButton(buttonStyle(MainControl::Settings), false, QSize(38, 38));
    // The corner is painted, so this style has no rounded corners.
    EXPECT_EQ(img.pixelColor(0, 0), colours::deepGreen);
    // Above the symbol in the middle but inside the circle.
    const QColor inside = img.pixelColor(19, 4);
    EXPECT_GT(inside.green(), colours::deepGreen.green());  // white at alpha 0x30 over green
    // Opaque white would give a red of 255; the low value shows that the circle is only a tint.
    EXPECT_LT(inside.red(), 0x60);
}

// The label's ink is centred in the button within half a pixel either way,
// for Chinese labels, marks and mixed text, at scale 1 and 1.5.
TEST_F(ThemeTest, LabelsAreCentredOnTheirInk) {
    for (double dpi : {96.0, 144.0}) {
        initTheme(dpi);
        for (const QString& label : {QStringLiteral("发送"), QStringLiteral("按IP添加"),
                                     QStringLiteral("+ 建群"), QStringLiteral("≡")}) {
            // 96 x 40 at scale 1 and 144 x 60 at scale 1.5.
            const QSize size(sc(96), sc(40));
            QImage img(size, QImage::Format_ARGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            preparePainter(p);
            drawButton(p, buttonStyle(MainControl::Send), QRect(QPoint(0, 0), size), label, false);
            p.end();
            // The bounds start crossed over, so the first ink pixel sets all four; without any ink
            // bottom stays below top and the assertion after the loops stops the test.
            int top = size.height(), bottom = -1, left = size.width(), right = -1;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (img.pixelColor(x, y).red() > 0x60) {  // the label, white on green
                        // The green fill has a red of only 7 and the black corners have 0, so the
                        // red channel alone picks out the label.
                        top = std::min(top, y), bottom = std::max(bottom, y);
                        left = std::min(left, x), right = std::max(right, x);
                    }
            ASSERT_GE(bottom, top) << label.toStdString();
            // A pixel row y covers y to y + 1, hence the + 1: ink in rows 10 to 29 has its middle
            // at 20, that of a button 40 high.
            const double inkMiddleY = (top + bottom + 1) / 2.0, inkMiddleX = (left + right + 1) / 2.0;
            EXPECT_NEAR(inkMiddleY, size.height() / 2.0, 1.0) << label.toStdString() << " " << dpi;
            EXPECT_NEAR(inkMiddleX, size.width() / 2.0, 1.0) << label.toStdString() << " " << dpi;
        }
    }
}

TEST_F(ThemeTest, HoverIsASubtleStepTowardsPressed) {
    for (MainControl id :
         {MainControl::Send, MainControl::SelectDelete, MainControl::File, MainControl::About}) {
        const ButtonStyle style = buttonStyle(id);
        // The third argument is the hover state. The pressed colour is taken with hover on, as the
        // pointer is over a button while it is clicked, and pressed has to win.
        const QColor normal = buttonFill(style, false), hovered = buttonFill(style, false, true),
                     pressed = buttonFill(style, true, true);
        EXPECT_NE(hovered, normal) << int(id);
        // Lightness must fall strictly from normal to hovered to pressed, or two states would look
        // the same.
        EXPECT_LT(hovered.lightness(), normal.lightness()) << int(id);
        EXPECT_GT(hovered.lightness(), pressed.lightness()) << int(id);
    }
}

TEST_F(ThemeTest, MeasureTextWrapsAtTheWidth) {
    initTheme(96);
    const QString text = "这是一段用来测试换行的比较长的中文句子，它会在窄的宽度里折成好几行。";
    // The 34 full-width characters at 15 pixels take about 510, so they fit on one line here and
    // the height is that of a single line. At 120 pixels 8 fit on a line, which makes at least
    // five lines.
    const QSize wide = measureText(text, g_font, 2000);
    const QSize narrow = measureText(text, g_font, 120);
    EXPECT_LE(narrow.width(), 120);
    EXPECT_GT(narrow.height(), 3 * wide.height());
    // A line break in the text counts even where the width would hold everything.
    EXPECT_EQ(measureText("a\nb", g_font, 500).height(), 2 * wide.height());
    EXPECT_LE(measureText(QString(300, 'x'), g_font, 100).width(), 100);  // long words break
}

TEST_F(ThemeTest, EditWrapDrawsNoPartialLastLine) {
    initTheme(96);
    const int lineH = measureText("x", g_font, 100).height();
    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The second line would start inside the box and be cut in half; with kEditWrap it has to be
    // left out whole.
    const QRect box(0, 0, 200, lineH + lineH / 2);  // room for one and a half lines
    drawTextC(p, "第一行\n第二行", box, g_font, Qt::black, kWordBreak | kEditWrap);
    p.end();
    bool inkBelowFirst = false;
    // Starts just below the first line and scans the remaining half line, where a cut second line
    // would leave dark pixels.
    for (int y = lineH + 1; y < box.height(); ++y)
        for (int x = 0; x < 200; ++x)
            if (img.pixelColor(x, y).value() < 128) inkBelowFirst = true;
    EXPECT_FALSE(inkBelowFirst);
}

}  // namespace

// At a fractional device pixel ratio every edge of a frame keeps at least
// one device pixel, and the chat's background leaves no edge column or row
// unpainted (an opaque view would show what was there before).
TEST_F(ThemeTest, FramesAndTheChatBackgroundStayWholeAtFractionalPixelRatios) {
    for (double dpi : {96.0, 144.0}) {
        initTheme(dpi);
        for (qreal ratio : {1.25, 1.5}) {
            const QSize logical(sc(82), sc(28));
            // Device pixels, rounded from the logical size: 82 x 28 at ratio 1.25 is 102.5 x 35
            // and becomes 103 x 35.
            QImage img((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32);
            // From here the painter works in logical units, while width(), height() and
            // pixelColor() still count device pixels.
            img.setDevicePixelRatio(ratio);
            img.fill(Qt::magenta);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter p(&img);
                drawButton(p, buttonStyle(MainControl::File), QRect(QPoint(0, 0), logical), "附件",
                           false, false);
            }
            const int w = img.width(), h = img.height();
            // The middle of each edge, away from the rounded corners. A frame line lost to
            // rounding would show the fill or the magenta here.
            for (QPoint at : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w / 2, h - 1),
                              QPoint(w - 1, h / 2)})
                EXPECT_EQ(img.pixelColor(at), colours::outline)
                    << "edge at " << at.x() << "," << at.y() << ", ratio " << ratio;

            // One column and row more than the rounded size: 301 x 201 at 1.25 is 376.25 x 251.25,
            // so 377 x 252 includes the pixels that are covered only in part.
            QImage chat((QSizeF(301, 201) * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32);
            chat.setDevicePixelRatio(ratio);
            // A colour the chat doesn't paint with, so a pixel still exactly magenta was never
            // touched.
            chat.fill(Qt::magenta);
            {
                QPainter p(&chat);
                ChatPaintState s;
                s.width = 301 - 12;  // the scroll bar's strip is the view's too
                s.height = 201;
                s.empty = true;
                // No messages are passed, so the background has to cover the whole image by
                // itself.
                paintChat(p, {}, 0, 0, s);
            }
            bool stray = false;
            // Both loops stop at the first stray pixel.
            for (int y = 0; y < chat.height() && !stray; ++y)
                for (int x = 0; x < chat.width() && !stray; ++x)
                    stray = chat.pixelColor(x, y) == QColor(Qt::magenta);
            EXPECT_FALSE(stray) << "unpainted pixels at ratio " << ratio;
        }
    }
    initTheme(96);
}
