#include "ui/chat_layout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/theme.h"

namespace {

constexpr int kOtherConvTop = -10000;

// Measured sizes are kept per message; a change of font (a new scale) must
// not reuse them, so each font size gets its own generation.
int fontEpoch() {
    static int lastPixels = -1, epoch = 0;
    const int pixels = g_font.pixelSize() * 1000 + g_fontSmall.pixelSize();
    if (pixels != lastPixels) {
        lastPixels = pixels;
        ++epoch;
    }
    return epoch;
}

// One text measurement per message and box width. A text without line breaks
// that fits on one line needs only its advance, which is far cheaper than a
// full wrapped layout; the line height comes from the same wrapped measure.
class Measurer {
  public:
    explicit Measurer(const QFont& font) : font_(font), metrics_(font) {
        lineHeight_ = measureText(QStringLiteral("X"), font_, 1000).height();
    }
    // `text` is asked for only when the kept size does not fit the box.
    template <typename TextFn>
    const TextExtent& get(TextExtent& cache, int box, int epoch, TextFn&& text8) {
        if (cache.boxWidth == box && cache.fontEpoch == epoch) return cache;
        const QString text = qs(text8());
        QSize size;
        const bool breaks = text.contains(u'\n') || text.contains(u'\r');
        // Rounded up, so the drawn line fits the box measured here.
        const int advance =
            breaks ? box + 1 : static_cast<int>(std::ceil(metrics_.horizontalAdvance(text)));
        if (advance <= box)
            size = QSize(advance, lineHeight_);
        else
            size = measureText(text, font_, box);
        cache = {box, epoch, size.width(), size.height()};
        return cache;
    }

  private:
    const QFont& font_;
    QFontMetricsF metrics_;
    int lineHeight_;
};

Rect rect(int l, int t, int r, int b) {
    return Rect{l, t, r, b};
}

}  // namespace

int chatSideMargin(bool selectMode) {
    return sc(selectMode ? 52 : 18);
}
int chatAvatarSize() {
    return sc(38);
}
int chatBubbleLimit(int width) {
    return std::min(sc(540), static_cast<int>(std::floor(width * 0.64)));
}

int voiceSeconds(const std::string& text) {
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(n, -1000000, 1000000));
}

namespace {

QSize contentSize(Msg& m, int limit, Measurer& body, int epoch) {
    if (m.kind == "photo" && m.thumbW > 0 && m.thumbH > 0) {
        const float f = std::min(
            {1.0f, static_cast<float>(sc(320)) / m.thumbW, static_cast<float>(sc(320)) / m.thumbH});
        return {std::max(sc(60), static_cast<int>(std::floor(m.thumbW * f))),
                std::max(sc(60), static_cast<int>(std::floor(m.thumbH * f)))};
    }
    if (m.kind == "voice") {
        const int n = std::max(1, voiceSeconds(m.text));
        return {sc(120) + std::min(sc(140), sc(6) * std::min(n, 1000)), sc(44)};
    }
    if (m.kind == "file") return {sc(272), sc(66)};
    const TextExtent& t = body.get(m.textExtent, limit - sc(26), epoch, [&] { return m.text; });
    return {t.w + sc(26), t.h + sc(18)};
}

}  // namespace

ChatLayoutResult layoutMessages(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) {
    const int cw = in.width;
    const int margin = chatSideMargin(in.selectMode);
    const int avatar = chatAvatarSize();
    const int gap = sc(10);
    const int limit = chatBubbleLimit(cw);
    const int epoch = fontEpoch();
    Measurer body(g_font), small(g_fontSmall);

    int y = margin;
    int rows = 0;
    for (Msg* m : msgs) {
        if (m->conv != in.conv) {
            m->rowTop = kOtherConvTop;
            m->rowHeight = 0;
            continue;
        }
        ++rows;
        m->rowTop = y;
        if (m->kind == "call") {
            const int width =
                small.get(m->textExtent, sc(400), epoch, [&] { return m->text; }).w + sc(28);
            const int x = (cw - width) / 2;
            const int top = y + sc(4);
            m->bubbleRect = m->contentRect = rect(x, top, x + width, top + sc(28));
            m->quoteRect = {};
            m->menuRect = rect(x + width - sc(34), top - sc(11), x + width, top + sc(11));
            m->rowHeight = sc(40);
            y += sc(40) + sc(8);
            continue;
        }
        const bool own = m->cid == in.ownCid;
        const int nameBand = own ? 0 : sc(20);
        const QSize content = contentSize(*m, limit, body, epoch);
        const int w = content.width(), h = content.height();

        const bool quoted = !m->quoteName.empty();
        int qw = 0, qh = 0;
        if (quoted) {
            qw = std::min(limit, std::max(w, sc(190)));
            qh = sc(12) + small
                              .get(m->quoteExtent, qw - sc(20), epoch,
                                   [&] { return m->quoteName + "：" + m->quoteText; })
                              .h;
        }
        const int blockTop = y + nameBand;
        const int t = quoted ? blockTop + qh + sc(5) : blockTop;
        if (own) {
            const int right = cw - margin - avatar - gap;
            const int left = right - std::max(qw, w);
            m->quoteRect = quoted ? rect(left, blockTop, left + qw, blockTop + qh) : Rect{};
            m->bubbleRect = rect(right - w, t, right, t + h);
            m->menuRect = rect(right - sc(34), t - sc(11), right, t + sc(11));
        } else {
            const int left = margin + avatar + gap;
            m->quoteRect = quoted ? rect(left, blockTop, left + qw, blockTop + qh) : Rect{};
            m->bubbleRect = rect(left, t, left + w, t + h);
            m->menuRect = rect(left, t - sc(11), left + sc(34), t + sc(11));
        }
        m->contentRect = m->bubbleRect;
        m->rowHeight = nameBand + (quoted ? qh + sc(5) : 0) + h + sc(20);
        y += m->rowHeight + sc(16);
    }
    return {rows > 0 ? y - sc(16) + margin : in.viewHeight, rows};
}
