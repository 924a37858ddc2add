/*
 * Scales lengths and fonts to the screen and draws text, frames and rounded shapes. initTheme()
 * has to run before the fonts and sc() give scaled results, since both depend on g_scale. Single
 * lines without emoji go straight to the painter, while wrapped text and lines with emoji go
 * through a QTextLayout, where emoji carry their own formats. measureText() and wrapped drawing
 * share wrapLines(), so the same width and wrap mode give the same line breaks.
 */
#include "ui/theme.h"

#include <QFontMetrics>
#include <QTextCharFormat>
#include <QTextLayout>
#include <cmath>

#include "platform/image.h"
#include "ui/emoji_text.h"

float g_scale = 1.0f;
QFont g_font, g_fontSmall, g_fontBold, g_fontTitle;

// Rounding each length separately means sums can differ from the scaled sum: at 1.5, sc(1) + sc(1)
// is 2 + 2 = 4, but sc(2) is 3.
int sc(int k) {
    return static_cast<int>(std::lroundf(static_cast<float>(k) * g_scale));
}

// 96 DPI is scale 1, so 120 gives 1.25 and 144 gives 1.5. A zero or very low DPI falls back to 1:
// 60 would give 0.625. Exactly 72 gives 0.75 and is kept.
float scaleForDpi(double logicalDpiX) {
    const float s = static_cast<float>(logicalDpiX) / 96.0f;
    return s < 0.75f ? 1.0f : s;
}

QFont makeFont(int size, bool bold) {
    QFont f;
    // The emoji font comes before the generic fallback, whose fonts hold some
    // emoji as monochrome outlines.
    f.setFamilies({"Microsoft YaHei UI", "Noto Sans CJK SC", "WenQuanYi Micro Hei", kEmojiFamily,
                   "sans-serif"});
    f.setStyleHint(QFont::SansSerif);
    // Qt accepts only pixel sizes above zero, so tiny or zero sizes become 1.
    f.setPixelSize(std::max(1, sc(size)));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

void initTheme(double logicalDpiX) {
    g_scale = scaleForDpi(logicalDpiX);
    g_font = makeFont(15, false);
    g_fontSmall = makeFont(12, false);
    g_fontBold = makeFont(15, true);
    g_fontTitle = makeFont(20, true);
}

QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

void fillRectC(QPainter& p, const QRect& r, const QColor& c) {
    p.fillRect(r, c);
}

void preparePainter(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

void fillFrame(QPainter& p, const QRectF& r, const QColor& c, qreal width) {
    p.save();
    // Hard edges keep the thin bands from blurring over two pixel rows; save() and restore() limit
    // this to the frame, as callers paint with antialiasing on.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), width), c);
    p.fillRect(QRectF(r.left(), r.bottom() - width, r.width(), width), c);
    p.fillRect(QRectF(r.left(), r.top(), width, r.height()), c);
    p.fillRect(QRectF(r.right() - width, r.top(), width, r.height()), c);
    p.restore();
}

void fillRoundRect(QPainter& p, const QRect& r, int radius, const QColor& c) {
    p.fillPath(roundedRectPath(QRectF(r), radius), c);
}

namespace {

// Line breaks as a text layout understands them: CR LF and LF become one
// line separator, a lone CR is dropped.
QString withLineSeparators(const QString& text) {
    // The result can be shorter than the input: "a\r\nb" goes from four characters to three, so
    // positions in the original text do not carry over.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\r') continue;
        out.append(ch == u'\n' ? QChar(QChar::LineSeparator) : ch);
    }
    return out;
}

// Breaks the text into lines of at most `width`; calls onLine(line, top) for
// each and returns the total height.
template <typename F>
int wrapLines(QTextLayout& layout, const QString& text, const QFont& font, int width,
              bool breakWords, F&& onLine, const TextMark* mark = nullptr) {
    // Format ranges index the drawn text, so the needle is searched in that form too and not in
    // the caller's string.
    EmojiText drawn = emojiLayout(withLineSeparators(text), font);
    const QString& laidOut = drawn.text;
    layout.setText(laidOut);
    layout.setFont(font);
    QList<QTextLayout::FormatRange>& formats = drawn.formats;
    if (mark && !mark->needle.isEmpty()) {
        QTextCharFormat marked;
        marked.setBackground(mark->background);
        // Matches do not overlap, as the search resumes after each one: "aa" in "aaaa" is marked
        // at 0 and 2. An empty needle would match without advancing and never end, hence the check
        // above.
        for (qsizetype at = laidOut.indexOf(mark->needle, 0, Qt::CaseInsensitive); at >= 0;
             at = laidOut.indexOf(mark->needle, at + mark->needle.size(), Qt::CaseInsensitive))
            formats.append({int(at), int(mark->needle.size()), marked});
    }
    layout.setFormats(formats);
    QTextOption opt;
    opt.setWrapMode(breakWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    layout.setTextOption(opt);
    // Keeps the shaped text, because drawTextC() draws the lines only after the layout has ended.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        onLine(line, y);
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

// One line (already in its drawn form) laid out with its emoji in the emoji font.
void layOutLine(QTextLayout& layout, const EmojiText& line, const QFont& font) {
    layout.clearLayout();
    layout.setText(line.text);
    layout.setFont(font);
    layout.setFormats(line.formats);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    layout.createLine().setPosition(QPointF(0, 0));
    layout.endLayout();
}

// A single line holding emoji; cut with an ellipsis when asked, never inside
// an emoji sequence.
void drawEmojiLine(QPainter& p, const QString& text, const QRect& r, const QFont& font, int flags) {
    EmojiText line = emojiLayout(text, font);
    QTextLayout layout;
    layOutLine(layout, line, font);
    if ((flags & kEndEllipsis) && layout.lineAt(0).naturalTextWidth() > r.width()) {
        const QString dots = QStringLiteral("…");
        // Room left for text beside the ellipsis. It is negative when the rectangle is narrower
        // than the ellipsis; the cut then becomes 0 and only the ellipsis remains.
        const qreal room = r.width() - QFontMetricsF(font).horizontalAdvance(dots);
        int cut = std::max(0, layout.lineAt(0).xToCursor(std::max<qreal>(0, room),
                                                         QTextLine::CursorBetweenCharacters));
        while (cut > 0 && layout.lineAt(0).cursorToX(cut) > room) --cut;
        // A cut inside an emoji sequence moves back to its start, so the whole emoji is dropped: a
        // run at 4 of length 3 turns a cut of 5 into 4.
        for (const auto& [start, length] : emojiRuns(line.text))
            if (cut > start && cut < start + length) cut = start;
        if (cut > 0 && line.text.at(cut - 1).isHighSurrogate()) --cut;
        line.text = line.text.left(cut) + dots;
        // Formats must not reach past the cut onto the ellipsis: with a cut of 7, a range at 5 of
        // length 4 shrinks to 2, and one starting at 9 shrinks to 0.
        for (QTextLayout::FormatRange& f : line.formats)
            f.length = std::clamp(cut - f.start, 0, f.length);
        layOutLine(layout, line, font);
    }
    const QTextLine l = layout.lineAt(0);
    // Negative when an uncut line is wider than the rectangle; centred text then sticks out
    // equally on both sides, and drawTextC() clips it.
    const qreal slack = r.width() - l.naturalTextWidth();
    const qreal dx = (flags & kHCenter) ? slack / 2 : (flags & kRight) ? slack : 0;
    const qreal dy = (flags & kVCenter) ? (r.height() - l.height()) / 2 : 0;
    l.draw(&p, QPointF(r.left() + dx, r.top() + dy));
}

}  // namespace

QSize measureText(const QString& text, const QFont& font, int width) {
    // Empty text still takes the height of one line, so a box sized from it does not collapse.
    if (text.isEmpty()) return QSize(0, QFontMetrics(font).height());
    QTextLayout layout;
    qreal widest = 0;
    const int h = wrapLines(layout, text, font, width, true, [&](QTextLine& line, qreal) {
        widest = std::max(widest, line.naturalTextWidth());
    });
    return QSize(static_cast<int>(std::ceil(widest)), h);
}

void drawTextC(QPainter& p, const QString& text, const QRect& r, const QFont& font, const QColor& c,
               int flags, const TextMark* mark) {
    p.save();
    p.setFont(font);
    p.setPen(c);
    p.setClipRect(r, Qt::IntersectClip);
    const int hAlign = (flags & kHCenter) ? Qt::AlignHCenter
                       : (flags & kRight) ? Qt::AlignRight
                                          : Qt::AlignLeft;
    if (!(flags & kWordBreak)) {
        QString line = text;
        // Each break character becomes a space of its own, so CR LF leaves two.
        line.replace(u'\r', u' ').replace(u'\n', u' ');
        if (!emojiRuns(line).empty()) {
            drawEmojiLine(p, line, r, font, flags);
        } else {
            if (flags & kEndEllipsis)
                line = QFontMetrics(font).elidedText(line, Qt::ElideRight, r.width());
            const int vAlign = (flags & kVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
            p.drawText(r, hAlign | vAlign | Qt::TextSingleLine, line);
        }
    } else {
        QTextLayout layout;
        const bool editWrap = flags & kEditWrap;
        // Collected while the lines are made and used afterwards, since a layout can be drawn only
        // once endLayout() has run.
        std::vector<std::pair<qreal, qreal>> offsets;  // x shift and top of each line
        wrapLines(layout, text, font, r.width(), editWrap, [&](QTextLine& line, qreal y) {
            const qreal slack = r.width() - line.naturalTextWidth();
            const qreal dx = hAlign == Qt::AlignHCenter ? slack / 2
                             : hAlign == Qt::AlignRight ? slack
                                                        : 0;
            offsets.emplace_back(dx, y);
        }, mark);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (editWrap && offsets[i].second + line.height() > r.height()) break;
            // The line already holds its y from wrapLines(), so adding the stored top here would
            // count it twice.
            line.draw(&p, QPointF(r.left() + offsets[i].first, r.top()));
        }
    }
    p.restore();
}

void drawLabelC(QPainter& p, const QString& text, const QRect& r, const QFont& font,
                const QColor& c) {
    const QFontMetricsF fm(font);
    const QRectF ink = fm.tightBoundingRect(text);
    // Text without ink, such as spaces, has no middle to centre on, and emoji need the layout path
    // for their font.
    if (ink.isEmpty() || !emojiRuns(text).empty()) {
        drawTextC(p, text, r, font, c, kSingleLine | kVCenter | kHCenter);
        return;
    }
    // The ink's middle on the rectangle's middle: line metrics of the CJK
    // fonts reach far above their glyphs, so centring the line box sits the
    // label low.
    const qreal x = r.left() + r.width() / 2.0 - (ink.left() + ink.right()) / 2.0;
    // Ink is measured from the baseline, with negative values above it. For ink from -11 to 1 in a
    // rectangle 30 high, the baseline lies at 15 + 5 = 20, and the ink spans 9 to 21 around the
    // middle.
    const qreal baseline = r.top() + r.height() / 2.0 - (ink.top() + ink.bottom()) / 2.0;
    p.save();
    p.setFont(font);
    p.setPen(c);
    p.setClipRect(r, Qt::IntersectClip);
    p.drawText(QPointF(x, baseline), text);
    p.restore();
}
