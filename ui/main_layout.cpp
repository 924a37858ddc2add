/*
 * Computes the rectangles of the main window's children from its size and state, without touching
 * a widget. Heights are stacked from the bottom up: compose area, transfer rows, quote bar, and
 * the chat takes what is left under the header.
 */
#include "ui/main_layout.h"

#include <algorithm>
#include <string>

#include "core/entities.h"
#include "core/registries.h"
#include "ui/theme.h"

ConvKind convKind(const std::string& conv) {
    if (conv == kPublicConv) return ConvKind::Public;
    if (isGroupConv(conv)) return ConvKind::Group;
    return conv == g_myCid ? ConvKind::Self : ConvKind::Peer;
}

// Rounds up to rows of three: 3 transfers give 5 / 3 = 1 row, 4 give 6 / 3 = 2.
int transferRowsFor(int transfers) {
    return (transfers + 2) / 3;
}

MainLayout computeMainLayout(const MainLayoutState& s) {
    MainLayout m;
    const int L = sc(kLeftPanel), R = s.width, B = s.height;
    m.headerH = sc(56) + (s.announcement ? sc(40) : 0);
    m.composeTop = B - sc(106);
    m.quoteH = s.quote ? sc(36) : 0;
    m.transferH = transferRowsFor(s.transfers) * sc(36);
    // With sc() as 1:1, height 740, a quote and 4 transfers: 740 - 106 = 634, less 36 and 72 gives
    // 526.
    m.chatBottom = m.composeTop - m.quoteH - m.transferH;
    const int H = m.headerH, Y = m.chatBottom, Q = m.quoteH;

    m.chat = QRect(L, H, std::max(sc(50), R - L), std::max(sc(50), Y - H));
    m.about = QRect(sc(8), B - sc(30), sc(64), sc(24));
    m.createGroup = QRect(sc(80), B - sc(30), sc(96), sc(24));
    m.chatMenu = QRect(R - sc(62), sc(10), sc(46), sc(36));
    m.call = QRect(R - sc(170), sc(12), sc(96), sc(32));
    m.videoCall = QRect(R - sc(274), sc(12), sc(96), sc(32));
    m.groupManage = QRect(R - sc(170), sc(12), sc(96), sc(32));
    m.callsVisible = s.conv == ConvKind::Peer;
    m.groupManageVisible = s.conv == ConvKind::Group;

    // Two equal buttons with margins of 10 and a gap of 8: (250 - 28) / 2 = 111 each.
    const int half = (L - sc(28)) / 2;
    m.search = QRect(sc(10), sc(124), L - sc(20), sc(34));
    m.addIp = QRect(sc(10), sc(164), half, sc(34));
    m.scan = QRect(sc(18) + half, sc(164), half, sc(34));
    // 234 is the list's top at 204 plus the 30 kept for the bottom buttons.
    m.users = QRect(0, sc(204), L, std::max(sc(50), B - sc(234)));
    m.settings = QRect(L - sc(52), sc(27), sc(38), sc(38));
    m.refresh = QRect(L - sc(76), sc(98), sc(66), sc(24));

    m.selCount = QRect(L + sc(14), B - sc(72), sc(130), sc(44));
    m.selForward = QRect(R - sc(330), B - sc(72), sc(96), sc(44));
    m.selDelete = QRect(R - sc(222), B - sc(72), sc(96), sc(44));
    m.selCancel = QRect(R - sc(114), B - sc(72), sc(96), sc(44));
    m.file = QRect(L + sc(14), B - sc(100), sc(82), sc(28));
    m.photo = QRect(L + sc(104), B - sc(100), sc(82), sc(28));
    m.voice = QRect(L + sc(194), B - sc(100), sc(96), sc(28));
    m.edit = QRect(L + sc(14), B - sc(64), std::max(sc(80), R - L - sc(124)), sc(50));
    m.send = QRect(R - sc(96), B - sc(58), sc(82), sc(40));
    m.cancelAll = QRect(R - sc(84), Y + Q + sc(6), sc(70), sc(24));
    m.cancelAllVisible = s.transfers > 0;
    m.quoteCancel = ltrb(R - sc(44), Y, R - sc(8), Y + Q);
    return m;
}
