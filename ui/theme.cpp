#include "ui/theme.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <cmath>

#include "platform/image.h"

float g_scale = 1.0f;
QFont g_font, g_fontSmall, g_fontBold, g_fontTitle;

int sc(int k) {
    return static_cast<int>(std::lroundf(static_cast<float>(k) * g_scale));
}

float scaleForDpi(double logicalDpiX) {
    const float s = static_cast<float>(logicalDpiX) / 96.0f;
    return s < 0.75f ? 1.0f : s;
}

QFont makeFont(int size, bool bold) {
    QFont f;
    f.setFamilies({"Microsoft YaHei UI", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"});
    f.setStyleHint(QFont::SansSerif);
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

void fillRoundRect(QPainter& p, const QRect& r, int radius, const QColor& c) {
    p.fillPath(roundedRectPath(QRectF(r), radius), c);
}

namespace {

// Line breaks as a text layout understands them: CR LF and LF become one
// line separator, a lone CR is dropped.
QString withLineSeparators(const QString& text) {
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
              bool breakWords, F&& onLine) {
    layout.setText(withLineSeparators(text));
    layout.setFont(font);
    QTextOption opt;
    opt.setWrapMode(breakWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    layout.setTextOption(opt);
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

}  // namespace

QSize measureText(const QString& text, const QFont& font, int width) {
    if (text.isEmpty()) return QSize(0, QFontMetrics(font).height());
    QTextLayout layout;
    qreal widest = 0;
    const int h = wrapLines(layout, text, font, width, true, [&](QTextLine& line, qreal) {
        widest = std::max(widest, line.naturalTextWidth());
    });
    return QSize(static_cast<int>(std::ceil(widest)), h);
}

void drawTextC(QPainter& p, const QString& text, const QRect& r, const QFont& font, const QColor& c,
               int flags) {
    p.save();
    p.setFont(font);
    p.setPen(c);
    p.setClipRect(r, Qt::IntersectClip);
    const int hAlign = (flags & kHCenter) ? Qt::AlignHCenter
                       : (flags & kRight) ? Qt::AlignRight
                                          : Qt::AlignLeft;
    if (!(flags & kWordBreak)) {
        QString line = text;
        line.replace(u'\r', u' ').replace(u'\n', u' ');
        if (flags & kEndEllipsis)
            line = QFontMetrics(font).elidedText(line, Qt::ElideRight, r.width());
        const int vAlign = (flags & kVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
        p.drawText(r, hAlign | vAlign | Qt::TextSingleLine, line);
    } else {
        QTextLayout layout;
        const bool editWrap = flags & kEditWrap;
        std::vector<std::pair<qreal, qreal>> offsets;  // x shift and top of each line
        wrapLines(layout, text, font, r.width(), editWrap, [&](QTextLine& line, qreal y) {
            const qreal slack = r.width() - line.naturalTextWidth();
            const qreal dx = hAlign == Qt::AlignHCenter ? slack / 2
                             : hAlign == Qt::AlignRight ? slack
                                                        : 0;
            offsets.emplace_back(dx, y);
        });
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (editWrap && offsets[i].second + line.height() > r.height()) break;
            line.draw(&p, QPointF(r.left() + offsets[i].first, r.top()));
        }
    }
    p.restore();
}
