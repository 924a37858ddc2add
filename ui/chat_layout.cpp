#include "ui/chat_layout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/emoji_text.h"
#include "ui/theme.h"

namespace {

constexpr int kOtherConvTop = -10000;
// A window of up to this many rows is kept whole; a longer one drops the rows
// far from the view.
constexpr size_t kKeptRows = 400;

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
        : bodyFont(g_font),
          smallFont(g_fontSmall),
          body(bodyFont),
          small(smallFont),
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
    const int top =
        bubble.top + std::max(0, (std::min(bubble.bottom - bubble.top, sc(40)) - sc(22)) / 2);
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
    return !stale_ && storeOnlyGrew(msgs) && in.width == last_.width &&
           in.selectMode == last_.selectMode && in.conv == last_.conv &&
           in.ownCid == last_.ownCid && epoch_ == fontEpoch();
}

bool ChatLayout::storeOnlyGrew(const std::vector<Msg*>& msgs) const {
    // A removal shifts the last seen message off its index, and a message
    // made at the address of a removed one does not carry its stamp.
    return seen_ > 0 && msgs.size() >= seen_ && msgs[seen_ - 1] == lastMsg_ &&
           lastMsg_->layoutStamp == stamp_;
}

void ChatLayout::startOver(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) {
    // The messages found stay valid while the store only grew; a new width
    // or mode only places them again.
    if (in.conv == last_.conv && storeOnlyGrew(msgs)) {
        for (size_t i = seen_; i < msgs.size(); ++i)
            if (msgs[i]->conv == in.conv) conv_.push_back(static_cast<uint32_t>(i));
    } else {
        conv_.clear();
        scanFrom_ = msgs.size();
        placedAdvance_ = placedCount_ = 0;
    }
    last_ = in;
    epoch_ = fontEpoch();
    stale_ = false;
    seen_ = msgs.size();
    rows_.clear();
    firstOrd_ = conv_.size();
    top_ = nextY_ = shift_ = 0;
    settle();
    shift_ = 0;  // nothing was placed to move
}

void ChatLayout::placeAppended(const std::vector<Msg*>& msgs) {
    const int limit = chatBubbleLimit(last_.width);
    Measurers ms;
    for (size_t i = seen_; i < msgs.size(); ++i) {
        Msg& m = *msgs[i];
        if (m.conv != last_.conv) continue;
        const bool atEnd = endOrd() == conv_.size();
        conv_.push_back(static_cast<uint32_t>(i));
        if (!atEnd) continue;  // below the window: an estimated row more
        const int y = nextY_;
        nextY_ = placeRow(m, measureRow(m, limit, ms), nextY_, last_);
        placedAdvance_ += nextY_ - y;
        ++placedCount_;
        rows_.push_back(&m);
    }
    seen_ = msgs.size();
}

ChatLayoutResult ChatLayout::run(const std::vector<Msg*>& msgs, const ChatLayoutInput& in, int fill,
                                 Clock::time_point until) {
    if (onlyAppended(msgs, in)) {
        placeAppended(msgs);
    } else {
        startOver(msgs, in);
        placeOlder(msgs, fill, until);
    }
    last_.viewHeight = in.viewHeight;
    static uint64_t stamps = 0;
    lastMsg_ = msgs.empty() ? nullptr : msgs.back();
    if (lastMsg_) msgs.back()->layoutStamp = stamp_ = ++stamps;
    return {bottom() - top(), static_cast<int>(rows_.size())};
}

void ChatLayout::scanOlder(const std::vector<Msg*>& msgs, size_t wanted, Clock::time_point until) {
    const bool timed = until != Clock::time_point::max();
    size_t looked = 0;
    for (size_t got = 0; scanFrom_ > 0 && got < wanted;) {
        if (timed && (++looked & 1023) == 0 && Clock::now() >= until) break;
        if (msgs[--scanFrom_]->conv != last_.conv) continue;
        conv_.push_front(static_cast<uint32_t>(scanFrom_));
        ++firstOrd_;
        ++got;
    }
}

void ChatLayout::scan(const std::vector<Msg*>& msgs, Clock::time_point until) {
    scanOlder(msgs, SIZE_MAX, until);
    settle();
}

void ChatLayout::placeAbove(const std::vector<Msg*>& msgs, int goal, Clock::time_point until) {
    if (top_ <= goal) return;
    const int limit = chatBubbleLimit(last_.width);
    Measurers ms;
    const bool timed = until != Clock::time_point::max();
    while (top_ > goal) {
        if (firstOrd_ == 0) scanOlder(msgs, 1, until);
        if (firstOrd_ == 0) break;
        Msg& m = *msgs[conv_[--firstOrd_]];
        const RowSize s = measureRow(m, limit, ms);
        const int advance = rowAdvance(m, s, last_);
        top_ -= advance;
        placeRow(m, s, top_, last_);
        rows_.push_front(&m);
        placedAdvance_ += advance;
        ++placedCount_;
        // The clock is read after every placed row (and in the scan).
        if (timed && Clock::now() >= until) break;
    }
}

void ChatLayout::placeBelow(const std::vector<Msg*>& msgs, int goal) {
    if (nextY_ >= goal || endOrd() >= conv_.size()) return;
    const int limit = chatBubbleLimit(last_.width);
    Measurers ms;
    while (nextY_ < goal && endOrd() < conv_.size()) {
        Msg& m = *msgs[conv_[endOrd()]];
        const int y = nextY_;
        nextY_ = placeRow(m, measureRow(m, limit, ms), nextY_, last_);
        rows_.push_back(&m);
        placedAdvance_ += nextY_ - y;
        ++placedCount_;
    }
}

void ChatLayout::placeOlder(const std::vector<Msg*>& msgs, int pixels, Clock::time_point until) {
    placeAbove(msgs, pixels == INT_MAX ? INT_MIN : top_ - pixels, until);
    settle();
}

void ChatLayout::dropOutside(int y0, int y1) {
    while (!rows_.empty() && rows_.back()->rowTop > y1) {
        nextY_ = rows_.back()->rowTop;
        rows_.pop_back();
    }
    while (rows_.size() > 1 && rows_[1]->rowTop <= y0) {
        rows_.pop_front();
        top_ = rows_.front()->rowTop;
        ++firstOrd_;
    }
}

void ChatLayout::restartAt(size_t ord, int y) {
    rows_.clear();
    firstOrd_ = ord;
    top_ = nextY_ = y;
}

void ChatLayout::cover(const std::vector<Msg*>& msgs, int y0, int y1, int margin) {
    if (conv_.empty()) return;  // nothing to place (yet: the store is looked through in idle time)
    const int from = y0 - margin, to = y1 + margin;
    if (rows_.empty() || to < top_ || from > nextY_) {
        // Far from the window: it starts over at the same share of the
        // conversation, at the row's estimated place.
        const double share = std::clamp(static_cast<double>(y0) / std::max(1, bottom()), 0.0, 1.0);
        scanOlder(msgs, SIZE_MAX, Clock::time_point::max());
        const size_t ord = std::min(static_cast<size_t>(share * static_cast<double>(conv_.size())),
                                    conv_.size() - 1);
        restartAt(ord, estimatedTop(ord));
    }
    placeBelow(msgs, to);
    placeAbove(msgs, from, Clock::time_point::max());
    if (rows_.size() > kKeptRows) dropOutside(y0 - 2 * margin, y1 + 2 * margin);
    settle();
}

bool ChatLayout::placeAround(const std::vector<Msg*>& msgs, const Msg* m, int pixels) {
    const auto end = msgs.begin() + static_cast<ptrdiff_t>(std::min(seen_, msgs.size()));
    const auto it = std::find(msgs.begin(), end, m);
    if (it == end || m->conv != last_.conv) return false;
    const auto index = static_cast<uint32_t>(it - msgs.begin());
    auto ordOf = [&] {
        return static_cast<size_t>(std::lower_bound(conv_.begin(), conv_.end(), index) -
                                   conv_.begin());
    };
    // A row placed elsewhere goes where the estimate of the whole store puts it.
    const bool placed = index >= scanFrom_ && ordOf() >= firstOrd_ && ordOf() < endOrd();
    if (!placed) scanOlder(msgs, SIZE_MAX, Clock::time_point::max());
    const size_t ord = ordOf();
    int at = m->rowTop;
    if (!placed) {
        at = estimatedTop(ord);
        restartAt(ord, at);
    }
    placeBelow(msgs, at + pixels);
    placeAbove(msgs, at - pixels, Clock::time_point::max());
    settle();
    return true;
}

void ChatLayout::placeAll(const std::vector<Msg*>& msgs) {
    placeBelow(msgs, INT_MAX);
    placeAbove(msgs, INT_MIN, Clock::time_point::max());
    settle();
}

int ChatLayout::estimatedTop(size_t ord) const {
    // The whole store is looked at when this is asked, so ord rows are above.
    return chatSideMargin(last_.selectMode) +
           static_cast<int>(std::lround(static_cast<double>(ord) * estimate()));
}

double ChatLayout::estimate() const {
    // Before any row was placed: about a one-line text with its name band.
    return placedCount_ > 0 ? static_cast<double>(placedAdvance_) / placedCount_ : sc(70);
}

double ChatLayout::rowsAbove() const {
    const size_t looked = seen_ - scanFrom_;
    const double share = looked > 0 ? static_cast<double>(conv_.size()) / looked : 0.0;
    return static_cast<double>(firstOrd_) + static_cast<double>(scanFrom_) * share;
}

void ChatLayout::settle() {
    const int want =
        chatSideMargin(last_.selectMode) + static_cast<int>(std::lround(rowsAbove() * estimate()));
    const int dy = want - top_;
    if (dy == 0) return;
    for (Msg* m : rows_) moveRow(*m, dy);
    top_ += dy;
    nextY_ += dy;
    shift_ += dy;
}

int ChatLayout::bottom() const {
    if (conv_.empty()) return last_.viewHeight;
    const double below = static_cast<double>(conv_.size() - endOrd());
    return nextY_ + static_cast<int>(std::lround(below * estimate())) - sc(16) +
           chatSideMargin(last_.selectMode);
}

std::pair<size_t, size_t> ChatLayout::rowsBetween(int y0, int y1) const {
    const auto first = std::partition_point(
        rows_.begin(), rows_.end(), [&](const Msg* m) { return m->rowTop + m->rowHeight < y0; });
    const auto last =
        std::partition_point(first, rows_.end(), [&](const Msg* m) { return m->rowTop <= y1; });
    return {static_cast<size_t>(first - rows_.begin()), static_cast<size_t>(last - rows_.begin())};
}
