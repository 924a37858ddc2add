/*
 * Paints the visible chat rows from the rectangles that the layout stored in each message. Those
 * are in content coordinates, and viewRect moves them into the view by the scroll offset.
 * paintChat fills the background, then sends call records to paintCallRecord and other kinds to
 * paintMessage, which draws the parts around the bubble and leaves its inside to paintContent.
 * Selection, search, flash and playback state is read from shared objects at paint time. A true
 * result tells the caller that a photo's thumbnail size changed while painting, so the stored
 * rectangles may be outdated.
 */
#include "ui/chat_paint.h"

#include <algorithm>

#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "media/voice.h"
#include "ui/avatar_paint.h"
#include "ui/chat_flash.h"
#include "ui/chat_layout.h"
#include "ui/search_bar.h"
#include "ui/theme.h"
#include "ui/toast_overlay.h"

namespace {

namespace chat_colours {
const QColor background{0xF0, 0xF7, 0xF1};
const QColor ownBubble{0x95, 0xEC, 0x69};
const QColor callPill{0xE8, 0xE8, 0xE8};
const QColor quoteBlock{0xE8, 0xF0, 0xEA};
const QColor quoteText{0x66, 0x66, 0x66};
const QColor time{0xAA, 0xAA, 0xAA};
const QColor photoFrame{0xD2, 0xDC, 0xD4};
const QColor flash{0xFF, 0x8C, 0x00};
const QColor circle{0xAA, 0xB4, 0xAC};
const QColor menuShadow{0, 0, 0, 0x3C};
}  // namespace chat_colours

const QColor kMatch{0xFF, 0xE5, 0x8A};
const QColor kCurrentMatch{0xFF, 0xB0, 0x3A};

// Takes edges instead of a size, with right and bottom exclusive: box(10, 5, 30, 25) is 20 by 20.
// QRect::right() would then say 29, which is why the code here adds width() to left() when it
// needs the far edge.
QRect box(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

void paintCallRecord(QPainter& p, const Msg& m, int scroll) {
    const QRect pill = viewRect(m.bubbleRect, scroll);
    fillRoundRect(p, pill, sc(14), chat_colours::callPill);
    drawTextC(p, qs(m.text), pill, g_fontSmall, colours::textTertiary,
              kSingleLine | kVCenter | kHCenter);
}

// e is the row's top in view coordinates. The circle stays at the left edge for own messages too.
void paintSelectionCircle(QPainter& p, const Msg& m, int e) {
    const QRect c(sc(14), e + sc(8), sc(22), sc(22));
    if (m.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(colours::brandGreen);
        p.drawEllipse(c);
        drawTextC(p, QStringLiteral("✓"), c, g_fontBold, colours::white,
                  kSingleLine | kVCenter | kHCenter);
    } else {
        p.setPen(QPen(chat_colours::circle, 1.5));
        p.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 pen width, so the ring's outer edge matches the filled circle
        // of a selected message.
        p.drawEllipse(QRectF(c).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

void paintQuote(QPainter& p, const Msg& m, int scroll) {
    const QRect q = viewRect(m.quoteRect, scroll);
    fillRoundRect(p, q, sc(4), chat_colours::quoteBlock);
    // Painted after the block, as a bar 3 units wide over its left edge; the text starts at 10 and
    // so clears it by 7.
    fillRectC(p, box(q.left(), q.top(), q.left() + sc(3), q.top() + q.height()),
              colours::brandGreen);
    const QRect text = box(q.left() + sc(10), q.top() + sc(6), q.left() + q.width() - sc(10),
                           q.top() + q.height() - sc(6));
    drawTextC(p, qs(m.quoteName + "：" + m.quoteText), text, g_fontSmall, chat_colours::quoteText,
              kWordBreak | kEditWrap);
}

void paintFileCard(QPainter& p, const Msg& m, const QRect& b) {
    const int l = b.left(), t = b.top(), r = b.left() + b.width(), bt = b.top() + b.height();
    fillRoundRect(p, b, sc(6), colours::white);
    // Before scaling, the tile spans 12 to 54 from the card's left edge and both text lines start
    // at 64, which leaves a gap of 10.
    const QRect tile = box(l + sc(12), t + sc(12), l + sc(54), bt - sc(12));
    fillRoundRect(p, tile, sc(6), colours::deepGreen);
    drawTextC(p, fileBadge(m.fileName), tile, g_fontSmall, colours::white,
              kSingleLine | kVCenter | kHCenter);
    drawTextC(p, qs(m.fileName), box(l + sc(64), t + sc(12), r - sc(12), t + sc(36)), g_font,
              colours::textPrimary, kSingleLine | kEndEllipsis);
    drawTextC(p, qs(fmtSize(m.fileSize) + " · 点击保存"),
              box(l + sc(64), t + sc(38), r - sc(12), bt - sc(8)), g_fontSmall,
              colours::textTertiary, kSingleLine);
}

void paintContent(QPainter& p, Msg& m, const QRect& b, bool own, bool& resized) {
    const QColor bubble = own ? chat_colours::ownBubble : colours::white;
    // Previews are decoded only for rows being painted, into a bounded cache.
    const QSize laidOut(m.thumbW, m.thumbH);
    const Bitmap* preview = m.kind == MsgKind::Photo ? photoPreview(m) : nullptr;
    // photoPreview takes the message as mutable and may update its thumbnail size. The flag is
    // only ever set here, so a later row cannot undo the report of an earlier one.
    if (laidOut != QSize(m.thumbW, m.thumbH)) resized = true;
    if (preview && !preview->isNull()) {
        p.drawImage(QRectF(b), *preview);
        fillFrame(p, QRectF(b), chat_colours::photoFrame);
    } else if (m.kind == MsgKind::Voice) {
        fillRoundRect(p, b, sc(6), bubble);
        const QRect text =
            box(b.left() + sc(13), b.top(), b.left() + b.width() - sc(13), b.top() + b.height());
        // An empty playingMid matches no message, not even one whose own mid is empty.
        const bool playing = !voiceState().playingMid.empty() && m.mid == voiceState().playingMid;
        drawTextC(p, voiceLabel(m.text, playing), text, g_font, colours::textPrimary,
                  kSingleLine | kVCenter | (own ? kRight : 0));
    } else if (m.kind == MsgKind::File || (m.kind == MsgKind::Photo && m.thumbW == 0)) {
        // A photo comes here when it has no drawable preview and its thumbnail width is 0.
        paintFileCard(p, m, b);
    } else {
        fillRoundRect(p, b, sc(6), bubble);
        const QRect text = box(b.left() + sc(13), b.top() + sc(9), b.left() + b.width() - sc(13),
                               b.top() + b.height() - sc(9));
        // The search bar's matches: all of them marked, the stepped-to one stronger.
        TextMark mark;
        if (!g_chatFind.needle.empty()) {
            mark.needle = qs(g_chatFind.needle);
            // Compares addresses, so two messages with the same text are still told apart.
            mark.background = g_chatFind.current == &m ? kCurrentMatch : kMatch;
        }
        drawTextC(p, qs(m.text), text, g_font, colours::textPrimary, kWordBreak | kEditWrap,
                  mark.needle.isEmpty() ? nullptr : &mark);
    }
}

void paintMessage(QPainter& p, Msg& m, const ChatPaintState& s, int e, bool& resized) {
    const bool own = m.cid == g_myCid;
    const int margin = chatSideMargin(selectionState().active);
    const int avatar = chatAvatarSize();
    // Own messages mirror the others: with width 400, margin 12 and avatar 40, an own avatar spans
    // x 348 to 388 and another's 12 to 52.
    const QRect face = own ? box(s.width - margin - avatar, e, s.width - margin, e + avatar)
                           : box(margin, e, margin + avatar, e + avatar);
    drawAvatar(p, m.cid, m.name, face);
    if (selectionState().active) paintSelectionCircle(p, m, e);
    const QRect b = viewRect(m.bubbleRect, s.scroll);
    // The name gets 300 scaled pixels instead of the bubble's width, so a short message does not
    // cut off a long name.
    if (!own)
        drawTextC(p, qs(m.name), box(b.left(), e, b.left() + sc(300), e + sc(20)), g_fontSmall,
                  colours::textTertiary, kSingleLine | kEndEllipsis);
    // The name alone decides whether there is a quote; quoteText is not looked at.
    if (!m.quoteName.empty()) paintQuote(p, m, s.scroll);
    if (chatFlash().on(m.mid, s.now)) {
        p.setPen(QPen(chat_colours::flash, 3));
        p.setBrush(Qt::NoBrush);
        // The frame lies 4 scaled pixels outside the bubble, so the content painted next does not
        // cover it.
        p.drawRect(b.adjusted(-sc(4), -sc(4), sc(4), sc(4)));
    }
    paintContent(p, m, b, own, resized);
    const int bottom = b.top() + b.height();
    drawTextC(p, qs(m.time), box(b.left(), bottom + sc(3), b.left() + b.width(), bottom + sc(20)),
              g_fontSmall, chat_colours::time, kSingleLine | (own ? kRight : 0));
}

void paintMenuButton(QPainter& p, const Msg& m, int scroll) {
    const QRect r = viewRect(m.menuRect, scroll);
    // The shadow is the same shape moved down by 2 and painted first, so the pill leaves only its
    // lower rim visible.
    fillRoundRect(p, r.translated(0, sc(2)), sc(11), chat_colours::menuShadow);
    fillRoundRect(p, r, sc(11), colours::white);
    drawLabelC(p, QStringLiteral("···"), r, g_fontBold, colours::textSecondary);
}

void paintToast(QPainter& p, const ChatPaintState& s) {
    paintToastPill(p, qs(statusTexts().toast), s.width, s.height - sc(24));
}

}  // namespace

// Only the vertical position changes: a rectangle with top 500 lands at 50 when the scroll offset
// is 450, with the same size.
QRect viewRect(const Rect& r, int scroll) {
    return QRect(r.left, r.top - scroll, r.right - r.left, r.bottom - r.top);
}

std::string emptyChatText(const std::string& conv) {
    if (isGroupConv(conv)) return "群聊暂无消息，发第一条吧";
    if (conv == g_myCid) return "和自己的对话，发第一条吧";
    if (conv == kPublicConv) return "暂无消息，发第一条吧";
    // Looked up with find, so an unknown conversation gets the generic wording and no entry is
    // added to the map.
    const auto name = g_convNames.find(conv);
    return "和 " + (name != g_convNames.end() ? name->second : std::string("对方")) +
           " 的私聊，暂无消息";
}

QString fileBadge(const std::string& fileName) {
    const QString name = qs(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot or a trailing dot gives the fallback. Otherwise up to four characters after the last
    // dot are used: "a.tar.gz" gives "GZ", "x.torrent" gives "TORR", ".env" gives "ENV".
    if (dot < 0 || dot == name.size() - 1) return QStringLiteral("FILE");
    return name.mid(dot + 1, 4).toUpper();
}

QString voiceLabel(const std::string& secondsText, bool playing) {
    // While it plays, the bubble offers to stop it.
    return QStringLiteral("%1 %2″")
        .arg(playing ? QStringLiteral("■") : QStringLiteral("▶"))
        .arg(std::max(1, voiceSeconds(secondsText)));
}

bool paintChat(QPainter& p, const std::deque<Msg*>& rows, size_t first, size_t last,
               const ChatPaintState& s) {
    bool resized = false;
    preparePainter(p);
    // The whole device, also under the scroll bar: at a fractional device
    // pixel ratio the edge column and row of a smaller fill are only partly
    // painted, and an opaque widget keeps what was there before.
    p.save();
    // Saved and restored around the fill, so that the rows are drawn with the render hints set
    // before.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(p.window().adjusted(0, 0, 1, 1), chat_colours::background);
    p.restore();
    // Set only after the fill, which has to reach past the view's width; rows and toast are held
    // to the view.
    p.setClipRect(QRect(0, 0, s.width, s.height));
    if (s.empty)
        drawTextC(p, qs(emptyChatText(g_currentConv)), QRect(0, s.height / 3, s.width, sc(30)),
                  g_font, colours::textTertiary, kSingleLine | kHCenter);
    for (size_t i = first; i < last && i < rows.size(); ++i) {
        Msg& m = *rows[i];
        const int e = m.rowTop - s.scroll;
        // Skips rows without height or wholly outside the view. With scroll 1000, a row at 900 of
        // height 80 ends at -20 and is skipped, while one at 950 ends at 30 and is painted.
        if (m.rowHeight == 0 || e + m.rowHeight < 0 || e > s.height) continue;
        if (m.kind == MsgKind::Call)
            paintCallRecord(p, m, s.scroll);
        else
            paintMessage(p, m, s, e, resized);
        // Drawn after its own row to lie on top of it. The hovered pointer is only compared, so
        // null simply matches nothing.
        if (&m == s.hovered) paintMenuButton(p, m, s.scroll);
    }
    // Comes last so that the toast covers the rows.
    if (statusTexts().toastShowing(s.now)) paintToast(p, s);
    return resized;
}
