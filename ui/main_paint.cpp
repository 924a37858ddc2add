/*
 * Paints everything on the main window that is not a child widget. paintMain fills the background,
 * then draws the left panel, the header, the optional quote bar and transfer rows, and the compose
 * area, using the rectangles of the layout it is given. While painting, it also stores the avatar
 * and announcement rectangles that mouse clicks are tested against.
 */
#include "ui/main_paint.h"

#include <QFontMetrics>

#include "conversations/compose.h"
#include "core/registries.h"
#include "core/toast.h"
#include "ui/avatar_paint.h"
#include "ui/main_header.h"
#include "ui/theme.h"

// Empty until the first paint, so no click can hit it before then.
QRect g_profileAvatarRect;
QRect g_announceRect;

namespace {

// L is the panel's right edge and B the window's bottom, both already scaled.
void paintLeftPanel(QPainter& p, int L, int B) {
    fillRectC(p, ltrb(0, 0, L, sc(92)), colours::deepGreen);
    g_profileAvatarRect = ltrb(sc(14), sc(20), sc(62), sc(68));
    const std::string name = g_myName.get();
    // On the header's own green a tile of that green would show only its letter.
    drawAvatar(p, g_myCid, name, g_profileAvatarRect, colours::brandGreen);
    drawTextC(p, qs(name), ltrb(sc(72), sc(14), L - sc(60), sc(42)), g_fontBold, colours::white,
              kSingleLine | kVCenter | kEndEllipsis);
    drawTextC(p, qs(g_myIp.get()), ltrb(sc(72), sc(40), L - sc(60), sc(58)), g_fontSmall,
              QColor(0xD6, 0xF2, 0xDF), kSingleLine);
    drawTextC(p, qs(onlineCaption()), ltrb(sc(14), sc(100), L - sc(10), sc(124)), g_fontSmall,
              colours::textTertiary, kSingleLine);
    fillRectC(p, ltrb(L - 1, 0, L, B), colours::separator);
}

void paintHeader(QPainter& p, int L, int R) {
    fillRectC(p, ltrb(L, 0, R, sc(56)), colours::panelGrey);
    fillRectC(p, ltrb(L, sc(55), R, sc(56)), colours::separator);
    const HeaderTexts t = headerTexts(g_currentConv);
    const QString title = qs(t.title);
    drawTextC(p, title, ltrb(L + sc(18), 0, L + sc(320), sc(56)), g_fontTitle, colours::textPrimary,
              kSingleLine | kVCenter | kEndEllipsis);
    // The subtitle starts sc(30) after the measured title, so it shifts with the title's length.
    const int w = measureText(title, g_fontTitle, sc(300)).width();
    // In a group the subtitle stops sc(12) short of the manage button, which the layout starts at
    // R - sc(170).
    const int subRight = isGroupConv(g_currentConv) ? R - sc(182) : R - sc(74);
    drawTextC(p, qs(t.subtitle), ltrb(L + sc(18) + w + sc(30), 0, subRight, sc(56)), g_fontSmall,
              colours::textTertiary, kSingleLine | kVCenter);

    const std::string announce = currentAnnouncementText();
    if (announce.empty()) {
        // Emptied so that the band of an earlier conversation stops taking clicks.
        g_announceRect = QRect();
        return;
    }
    g_announceRect = ltrb(L, sc(56), R, sc(96));
    fillRectC(p, g_announceRect, QColor(0xFF, 0xF8, 0xDC));
    drawTextC(p, qs("群公告：" + announce), ltrb(L + sc(18), sc(56), R - sc(18), sc(96)),
              g_fontSmall, QColor(0x92, 0x68, 0x00), kSingleLine | kVCenter | kEndEllipsis);
}

void paintQuoteBar(QPainter& p, int L, int R, const MainLayout& m) {
    const int Y = m.chatBottom;
    fillRectC(p, ltrb(L, Y, R, Y + sc(36)), QColor(0xEE, 0xF7, 0xF0));
    drawTextC(p, qs("引用 " + composerQuote().name + "：" + composerQuote().text),
              ltrb(L + sc(16), Y, R - sc(50), Y + sc(36)), g_fontSmall, colours::textSecondary,
              kSingleLine | kVCenter | kEndEllipsis);
    drawTextC(p, "✕", m.quoteCancel, g_font, colours::deepGreen, kSingleLine | kVCenter | kHCenter);
}

void paintTransfers(QPainter& p, int L, int R, const MainLayout& m) {
    // The rows start below the quote bar; quoteH is 0 without one.
    const int top = m.chatBottom + m.quoteH;
    fillRectC(p, ltrb(L, top, R, m.composeTop), colours::white);
    const int n = int(statusTexts().transfers.size());
    const int cols = transferColumns(n);
    // The 96 covers the left margin of 12 and 84 on the right, where the layout puts the
    // cancel-all button. With sc() as 1:1 and 870 between L and R, three columns get (870 - 96) /
    // 3 = 258 each.
    const int width = std::max(sc(120), R - L - sc(96)) / cols;
    for (int i = 0; i < n; ++i) {
        const TransferRow& row = statusTexts().transfers[size_t(i)];
        // Keeps the green bar inside its track even when the reported percentage is out of range.
        const int percent = std::clamp(row.percent, 0, 100);
        const int x0 = L + sc(12) + (i % cols) * width;
        const int y0 = top + (i / cols) * sc(36);
        const int x1 = x0 + width;
        const QRect caption = ltrb(x0, y0 + sc(2), x1 - sc(14), y0 + sc(20));
        drawTextC(p, transferCaption(row.label, percent, caption.width()), caption, g_fontSmall,
                  colours::textSecondary, kSingleLine | kVCenter);
        fillRoundRect(p, ltrb(x0, y0 + sc(22), x1 - sc(14), y0 + sc(30)), sc(4),
                      QColor(0xE1, 0xE1, 0xE1));
        const int track = x1 - sc(14) - x0;
        // Draws the green bar only when it is at least one pixel wide. A track of 50 at 1% gives
        // 50, which would be 0 pixels; at 2% it gives 100, which is 1 pixel. The product is 64-bit
        // so that the test cannot overflow.
        if (int64_t(track) * percent > 99)
            fillRoundRect(p, ltrb(x0, y0 + sc(22), x0 + track * percent / 100, y0 + sc(30)), sc(4),
                          colours::brandGreen);
    }
}

}  // namespace

// Measures the percentage first and gives the label only the room that remains. The last % in the
// pattern is literal, so 45 becomes " 45%".
QString transferCaption(const std::string& label, int percent, int width) {
    const QString tail = QStringLiteral(" %1%").arg(percent);
    const QFontMetrics fm(g_fontSmall);
    // In a box narrower than the percentage the label's room is 0, never negative.
    const int room = std::max(0, width - fm.horizontalAdvance(tail));
    return fm.elidedText(qs(label), Qt::ElideRight, room) + tail;
}

// Has to agree with transferRowsFor, which reserves the height: up to three entries fill one row,
// and beyond that both count three to a row.
int transferColumns(int n) {
    return n <= 1 ? 1 : n == 2 ? 2 : 3;
}

// `m` must come from a layout for the same client size, or the painted bands and the child widgets
// drift apart.
void paintMain(QPainter& p, QSize client, const MainLayout& m) {
    const int L = sc(kLeftPanel), R = client.width(), B = client.height();
    fillRectC(p, QRect(QPoint(0, 0), client), colours::panelGrey);
    paintLeftPanel(p, L, B);
    paintHeader(p, L, R);
    if (composerQuote().active) paintQuoteBar(p, L, R, m);
    if (!statusTexts().transfers.empty()) paintTransfers(p, L, R, m);
    fillRectC(p, ltrb(L, m.composeTop, R, B), colours::panelGrey);
    fillRectC(p, ltrb(L, m.composeTop, R, m.composeTop + 1), colours::separator);
}
