#include "ui/chat_layout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/emoji_text.h"
#include "ui/theme.h"

namespace {

constexpr int kOtherConvTop = -10000;

// Measured sizes are kept per message; a change of font (a new scale) must
// not reuse them, so each font size gets its own generation.
int fontEpoch() {
    static int lastPixels = -1, epoch = 0;
    const int pixels =
        (g_font.pixelSize() * 1000 + g_fontSmall.pixelSize()) * 1000 + g_fontBold.pixelSize();
    if (pixels != lastPixels) {
        lastPixels = pixels;
        ++epoch;
    }
    return epoch;
}

bool kept(const TextExtent& e, int box, int epoch) {
    return e.fontEpoch == epoch && e.boxWidth >= 0 &&
           (e.boxWidth == box || (e.oneLine && e.w <= box));
}

// One text measurement per message and box width. A text without line breaks
// that fits on one line needs only its advance, which is far cheaper than a
// full wrapped layout; the line height comes from the same wrapped measure.
class Measurer {
  public:
    explicit Measurer(const QFont& font) : font_(font), metrics_(font) {
        lineHeight_ = measureText(QStringLiteral("X"), font_, 1000).height();
    }
    // `text8` is asked for only when the kept size does not fit the box.
    template <typename TextFn>
    const TextExtent& get(TextExtent& cache, int box, int epoch, TextFn&& text8) {
        if (kept(cache, box, epoch)) return cache;
        const QString text = qs(text8());
        QSize size;
        // Line breaks and emoji (drawn from their own font) need the full layout.
        const bool simple =
            !text.contains(u'\n') && !text.contains(u'\r') && emojiRuns(text).empty();
        // Rounded up, so the drawn line fits the box measured here.
        const int advance =
            simple ? static_cast<int>(std::ceil(metrics_.horizontalAdvance(text))) : box + 1;
        if (advance <= box)
            size = QSize(advance, lineHeight_);
        else
            size = measureText(text, font_, box);
        cache = {box, epoch, size.width(), size.height(), size.height() <= lineHeight_};
        return cache;
    }

  private:
    const QFont& font_;
    QFontMetricsF metrics_;
    int lineHeight_;
};

struct Measurers {
    Measurers()
        : bodyFont(g_font), smallFont(g_fontSmall), body(bodyFont), small(smallFont),
          epoch(fontEpoch()) {}

    QFont bodyFont, smallFont;
    Measurer body, small;
    int epoch;
};

// The sizes of one row's pieces: content (w, h), quote block (qw, qh; zero
// when nothing is quoted); for a call record only w.
struct RowSize {
    int w = 0, h = 0, qw = 0, qh = 0;
};

RowSize measureRow(Msg& m, int limit, Measurers& ms) {
    RowSize s;
    if (m.kind == MsgKind::Call) {
        s.w = ms.small.get(m.textExtent, sc(400), ms.epoch, [&] { return m.text; }).w + sc(28);
        return s;
    }
    if (m.kind == MsgKind::Photo && m.thumbW > 0 && m.thumbH > 0) {
        const float f = std::min(
            {1.0f, static_cast<float>(sc(320)) / m.thumbW, static_cast<float>(sc(320)) / m.thumbH});
        s.w = std::max(sc(60), static_cast<int>(std::floor(m.thumbW * f)));
        s.h = std::max(sc(60), static_cast<int>(std::floor(m.thumbH * f)));
    } else if (m.kind == MsgKind::Voice) {
        const int n = std::max(1, voiceSeconds(m.text));
        s.w = sc(120) + std::min(sc(140), sc(6) * std::min(n, 1000));
        s.h = sc(44);
    } else if (m.kind == MsgKind::File || m.kind == MsgKind::Photo) {  // a photo without a preview: its card
        s.w = sc(272);
        s.h = sc(66);
    } else {
        const TextExtent& t =
            ms.body.get(m.textExtent, limit - sc(26), ms.epoch, [&] { return m.text; });
        s.w = t.w + sc(26);
        s.h = t.h + sc(18);
    }
    if (!m.quoteName.empty()) {
        s.qw = std::min(limit, std::max(s.w, sc(190)));
        s.qh = sc(12) + ms.small
                            .get(m.quoteExtent, s.qw - sc(20), ms.epoch,
                                 [&] { return m.quoteName + "：" + m.quoteText; })
                            .h;
    }
    return s;
}

Rect rect(int l, int t, int r, int b) {
    return Rect{l, t, r, b};
}

// The menu pill beside a bubble's top: after its right edge for others and
// call records, before its left edge for own messages, kept inside the view.
// Beside the bubble it covers neither the sender's name nor the content.
Rect menuPill(const Rect& bubble, bool before, int width) {
    const int w = chatMenuPillWidth(), gap = sc(6);
    int left = before ? bubble.left - gap - w : bubble.right + gap;
    left = std::clamp(left, 0, std::max(0, width - w));
    const int top = bubble.top + std::max(0, (std::min(bubble.bottom - bubble.top, sc(40)) - sc(22)) / 2);
    return rect(left, top, left + w, top + sc(22));
}

// Places one row of the shown conversation at y; returns the next row's y.
int placeRow(Msg& m, const RowSize& s, int y, const ChatLayoutInput& in) {
    const int cw = in.width;
    m.rowTop = y;
    if (m.kind == MsgKind::Call) {
        const int x = (cw - s.w) / 2;
        const int top = y + sc(4);
        m.bubbleRect = m.contentRect = rect(x, top, x + s.w, top + sc(28));
        m.quoteRect = {};
        m.menuRect = menuPill(m.bubbleRect, false, cw);
        m.rowHeight = sc(40);
        return y + sc(40) + sc(8);
    }
    const int margin = chatSideMargin(in.selectMode);
    const int beside = chatAvatarSize() + sc(10);
    const bool own = m.cid == in.ownCid;
    const bool quoted = !m.quoteName.empty();
    const int nameBand = own ? 0 : sc(20);
    const int blockTop = y + nameBand;
    const int t = quoted ? blockTop + s.qh + sc(5) : blockTop;
    if (own) {
        const int right = cw - margin - beside;
        const int left = right - std::max(s.qw, s.w);
        m.quoteRect = quoted ? rect(left, blockTop, left + s.qw, blockTop + s.qh) : Rect{};
        m.bubbleRect = rect(right - s.w, t, right, t + s.h);
        m.menuRect = menuPill(m.bubbleRect, true, cw);
    } else {
        const int left = margin + beside;
        m.quoteRect = quoted ? rect(left, blockTop, left + s.qw, blockTop + s.qh) : Rect{};
        m.bubbleRect = rect(left, t, left + s.w, t + s.h);
        m.menuRect = menuPill(m.bubbleRect, false, cw);
    }
    m.contentRect = m.bubbleRect;
    m.rowHeight = nameBand + (quoted ? s.qh + sc(5) : 0) + s.h + sc(20);
    return y + m.rowHeight + sc(16);
}

// What placeRow adds to y, without placing.
int rowAdvance(const Msg& m, const RowSize& s, const ChatLayoutInput& in) {
    if (m.kind == MsgKind::Call) return sc(40) + sc(8);
    const int nameBand = m.cid == in.ownCid ? 0 : sc(20);
    return nameBand + (m.quoteName.empty() ? 0 : s.qh + sc(5)) + s.h + sc(20) + sc(16);
}

void moveRect(Rect& r, int dy) {
    if (r == Rect{}) return;  // no quote: stays empty
    r.top += dy;
    r.bottom += dy;
}

void moveRow(Msg& m, int dy) {
    m.rowTop += dy;
    moveRect(m.bubbleRect, dy);
    moveRect(m.menuRect, dy);
    moveRect(m.contentRect, dy);
    moveRect(m.quoteRect, dy);
}

// Places msgs[from...] after rows already placed up to y.
void placeFrom(const std::vector<Msg*>& msgs, size_t from, const ChatLayoutInput& in, int& y,
               int& rows) {
    const int limit = chatBubbleLimit(in.width);
    Measurers ms;
    for (size_t i = from; i < msgs.size(); ++i) {
        Msg& m = *msgs[i];
        if (m.conv != in.conv) {
            m.rowTop = kOtherConvTop;
            m.rowHeight = 0;
            continue;
        }
        ++rows;
        y = placeRow(m, measureRow(m, limit, ms), y, in);
    }
}

ChatLayoutResult result(int y, int rows, const ChatLayoutInput& in) {
    return {rows > 0 ? y - sc(16) + chatSideMargin(in.selectMode) : in.viewHeight, rows};
}

}  // namespace

int chatSideMargin(bool selectMode) {
    return sc(selectMode ? 52 : 18);
}
int chatMenuPillWidth() {
    // Its dots and a margin on each side as wide as the gap between them;
    // measured once per font generation, as every row needs it.
    static int epoch = -1, width = 0;
    if (epoch != fontEpoch()) {
        epoch = fontEpoch();
        const QFontMetricsF fm(g_fontBold);
        width = static_cast<int>(std::ceil(fm.horizontalAdvance(QStringLiteral("···")))) + sc(16);
    }
    return width;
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

ChatLayoutResult layoutMessages(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) {
    int y = chatSideMargin(in.selectMode), rows = 0;
    placeFrom(msgs, 0, in, y, rows);
    return result(y, rows, in);
}

bool ChatLayout::onlyAppended(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) const {
    // A removal shifts the last placed message off its index, and a message
    // made at the address of a removed one does not carry its stamp.
    return seen_ > 0 && msgs.size() >= seen_ && msgs[seen_ - 1] == lastMsg_ &&
           lastMsg_->layoutStamp == stamp_ && in.width == last_.width &&
           in.selectMode == last_.selectMode && in.conv == last_.conv &&
           in.ownCid == last_.ownCid && epoch_ == fontEpoch();
}

void ChatLayout::startOver(const ChatLayoutInput& in, size_t storeSize) {
    last_ = in;
    epoch_ = fontEpoch();
    rows_.clear();
    seen_ = scanFrom_ = storeSize;
    top_ = nextY_ = 0;
    shift_ = 0;
}

void ChatLayout::placeAppended(const std::vector<Msg*>& msgs) {
    const int limit = chatBubbleLimit(last_.width);
    Measurers ms;
    for (size_t i = seen_; i < msgs.size(); ++i) {
        Msg& m = *msgs[i];
        if (m.conv != last_.conv) continue;
        if (rows_.empty()) top_ = nextY_;
        nextY_ = placeRow(m, measureRow(m, limit, ms), nextY_, last_);
        rows_.push_back(&m);
    }
}

ChatLayoutResult ChatLayout::run(const std::vector<Msg*>& msgs, const ChatLayoutInput& in,
                                 int fill, Clock::time_point until) {
    if (onlyAppended(msgs, in)) {
        placeAppended(msgs);
        seen_ = msgs.size();
    } else {
        startOver(in, msgs.size());
        placeOlder(msgs, fill, until);
    }
    last_.viewHeight = in.viewHeight;
    static uint64_t stamps = 0;
    lastMsg_ = msgs.empty() ? nullptr : msgs.back();
    if (lastMsg_) msgs.back()->layoutStamp = stamp_ = ++stamps;
    return {bottom() - top(), static_cast<int>(rows_.size())};
}

void ChatLayout::placeOlder(const std::vector<Msg*>& msgs, int pixels, Clock::time_point until) {
    placeOlderDownTo(msgs, 0, pixels == INT_MAX ? INT_MIN : top_ - pixels, until);
}

void ChatLayout::placeOlderDownTo(const std::vector<Msg*>& msgs, size_t stopAt, int goal,
                                  Clock::time_point until) {
    if (complete()) {
        moveToFinalPlace();
        return;
    }
    const int limit = chatBubbleLimit(last_.width);
    Measurers ms;
    const bool timed = until != Clock::time_point::max();
    size_t looked = 0;
    while (scanFrom_ > stopAt && top_ > goal) {
        // The clock is read after every placed row and every 256 others.
        if (timed && (++looked & 255) == 0 && Clock::now() >= until) break;
        Msg& m = *msgs[--scanFrom_];
        if (m.conv != last_.conv) continue;
        const RowSize s = measureRow(m, limit, ms);
        top_ -= rowAdvance(m, s, last_);
        placeRow(m, s, top_, last_);
        rows_.push_front(&m);
        if (timed && Clock::now() >= until) break;
    }
    if (complete()) moveToFinalPlace();
}

bool ChatLayout::placeThrough(const std::vector<Msg*>& msgs, const Msg* m) {
    if (m->conv != last_.conv) return false;
    if (std::find(rows_.begin(), rows_.end(), m) != rows_.end()) return true;
    const auto unplaced = msgs.begin() + static_cast<ptrdiff_t>(scanFrom_);
    const auto it = std::find(msgs.begin(), unplaced, m);
    if (it == unplaced) return false;
    placeOlderDownTo(msgs, static_cast<size_t>(it - msgs.begin()), INT_MIN,
                     Clock::time_point::max());
    return true;
}

void ChatLayout::moveToFinalPlace() {
    if (rows_.empty()) {
        top_ = nextY_ = chatSideMargin(last_.selectMode);  // where a first row goes
        return;
    }
    const int dy = chatSideMargin(last_.selectMode) - top_;
    if (dy == 0) return;
    for (Msg* m : rows_) moveRow(*m, dy);
    top_ += dy;
    nextY_ += dy;
    shift_ += dy;
}

int ChatLayout::top() const {
    return rows_.empty() ? 0 : top_ - chatSideMargin(last_.selectMode);
}

int ChatLayout::bottom() const {
    if (rows_.empty()) return last_.viewHeight;
    return nextY_ - sc(16) + chatSideMargin(last_.selectMode);
}

std::pair<size_t, size_t> ChatLayout::rowsBetween(int y0, int y1) const {
    const auto first = std::partition_point(rows_.begin(), rows_.end(), [&](const Msg* m) {
        return m->rowTop + m->rowHeight < y0;
    });
    const auto last = std::partition_point(first, rows_.end(), [&](const Msg* m) {
        return m->rowTop <= y1;
    });
    return {static_cast<size_t>(first - rows_.begin()), static_cast<size_t>(last - rows_.begin())};
}
