// The look every Parlora window shares: the UI scale, the four fonts, the
// palette and the small drawing helpers all painting code calls.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

// Lengths in the UI code are unscaled pixels; sc() turns one into screen
// pixels. Each constant is scaled and rounded on its own (halves away from
// zero), and sums are formed from the rounded parts.
extern float g_scale;
int sc(int k);
// Sets g_scale from the screen's logical DPI (a result below 0.75 counts as
// 1.0) and creates the four fonts. Needs the application object.
void initTheme(double logicalDpiX);
float scaleForDpi(double logicalDpiX);

extern QFont g_font;       // 15: body text, button labels, edit boxes
extern QFont g_fontSmall;  // 12: secondary lines, time stamps, badges
extern QFont g_fontBold;   // 15 bold: own name, square title, tile letters, marks
extern QFont g_fontTitle;  // 20 bold: the conversation title
// A font of the program's family list at round(size * g_scale) pixels em size.
QFont makeFont(int size, bool bold);

namespace colours {
inline const QColor brandGreen{0x07, 0xC1, 0x60};
inline const QColor deepGreen{0x12, 0x8C, 0x4A};
inline const QColor panelGrey{0xF7, 0xF7, 0xF7};
inline const QColor separator{0xDD, 0xDD, 0xDD};
inline const QColor selectedRow{0xE6, 0xF4, 0xEA};
inline const QColor textPrimary{0x22, 0x22, 0x22};
inline const QColor textSecondary{0x55, 0x55, 0x55};
inline const QColor textTertiary{0x88, 0x88, 0x88};
inline const QColor outline{0xD2, 0xD2, 0xD2};
inline const QColor danger{0xDC, 0x3C, 0x3C};
inline const QColor badge{0xFA, 0x51, 0x51};
inline const QColor white{0xFF, 0xFF, 0xFF};
}  // namespace colours

// Text layout flags, combined with |.
enum TextFlag : int {
    kSingleLine = 1 << 0,
    kVCenter = 1 << 1,
    kHCenter = 1 << 2,
    kEndEllipsis = 1 << 3,
    kWordBreak = 1 << 4,
    // With kWordBreak: long words break too, and a partly visible last line is not drawn.
    kEditWrap = 1 << 5,
    kRight = 1 << 6,
};

QString qs(const std::string& utf8);
// A rectangle given by its edges (right and bottom exclusive).
inline QRect ltrb(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

void fillRectC(QPainter& p, const QRect& r, const QColor& c);
// Occurrences of a needle (any case) shown on a background, in wrapped text.
struct TextMark {
    QString needle;
    QColor background;
};
void drawTextC(QPainter& p, const QString& text, const QRect& r, const QFont& font, const QColor& c,
               int flags, const TextMark* mark = nullptr);
// A label (button, mark, badge) centred both ways on its glyphs' ink.
void drawLabelC(QPainter& p, const QString& text, const QRect& r, const QFont& font,
                const QColor& c);
// Width and height of the text wrapped (word break, long words broken) in a
// box of the given width.
QSize measureText(const QString& text, const QFont& font, int width);
// A frame of four filled bands `width` wide just inside `r`. Lines drawn on
// the outer pixel rows are rounded away at fractional device pixel ratios
// (1.25, 1.5); filled bands always keep at least one device pixel.
void fillFrame(QPainter& p, const QRectF& r, const QColor& c, qreal width = 1);
// A rounded rectangle of four corner arcs; the radius is not clamped.
void fillRoundRect(QPainter& p, const QRect& r, int radius, const QColor& c);
// Makes the painter anti-aliased, as every Parlora painter is.
void preparePainter(QPainter& p);
