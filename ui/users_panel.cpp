/*
 * Paints the conversation list from the rows that UsersRows lays over usersPanelState, and turns
 * mouse, wheel and keyboard input into actions on a row. refresh() rebuilds the lists and asks for
 * a repaint; painting first brings the scroll offset into range, then draws the rows in view. Rows
 * are known by index only, so handlers look the row up afresh when they act. Clicks, the Enter key
 * and the context menu all meet in clickRow, which switches the conversation or joins a found
 * group.
 */
#include "ui/users_panel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "groups/events/group_search.h"
#include "ui/accessible_keys.h"
#include "ui/accessible_painted.h"
#include "ui/avatar_paint.h"
#include "ui/diag_window.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/users_rows.h"

UsersPanel* g_userList = nullptr;

namespace {

// Positions are multiples of this already scaled height, in painting and in hit testing alike, so
// the two agree at any scale.
int rowH() {
    return sc(58);
}

void paintTile(QPainter& p, const QRect& r, const QColor& fill, const QString& letter) {
    fillRoundRect(p, r, sc(6), fill);
    drawTextC(p, letter, r, g_fontBold, colours::white, kSingleLine | kVCenter | kHCenter);
}

// A count takes precedence over the dot. At scale 1 in a width of 300, "5" gives a badge 20 wide
// from 268 to 288, and "99+" one of 3 * 8 + 12 = 36 from 252 to 288.
void paintBadgeOrDot(QPainter& p, int w, int y, int unread, bool dot) {
    const int m = rowH() / 2;
    if (unread > 0) {
        const std::string text = badgeText(unread);
        const int bw = badgeWidth(text);
        const QRect r = ltrb(w - sc(12) - bw, y + m - sc(10), w - sc(12), y + m + sc(10));
        fillRoundRect(p, r, sc(10), colours::badge);
        drawTextC(p, qs(text), r, g_fontSmall, colours::white, kSingleLine | kVCenter | kHCenter);
    } else if (dot) {
        fillRoundRect(p, ltrb(w - sc(22), y + m - sc(5), w - sc(12), y + m + sc(5)), sc(5),
                      colours::brandGreen);
    }
}

int unreadOf(const std::string& conv) {
    // find() rather than [], so that painting a row adds no entry to g_unread.
    auto it = g_unread.find(conv);
    return it == g_unread.end() ? 0 : it->second;
}

const QColor kHoverRow{0xEE, 0xEE, 0xEE};
// Laid over the avatar; an alpha of 0x99, 153 of 255, lets about 40 percent of it show through.
const QColor kOfflineVeil{0xF7, 0xF7, 0xF7, 0x99};
const QColor kOfflineName{0x99, 0x99, 0x99};

void paintRow(QPainter& p, const UsersRow& row, int w, int y, bool hovered) {
    const std::string conv = rowConversation(row);
    // The open conversation's colour wins over hovering. Found groups have an empty id, which the
    // first test keeps from matching an empty g_currentConv.
    if (!conv.empty() && conv == g_currentConv)
        fillRectC(p, QRect(0, y, w, rowH()), colours::selectedRow);
    else if (hovered && row.kind != RowKind::None)
        fillRectC(p, QRect(0, y, w, rowH()), kHoverRow);

    const QRect tile = ltrb(sc(14), y + sc(8), sc(56), y + sc(50));
    const QRect title = ltrb(sc(66), y + sc(9), w - sc(26), y + sc(32));
    const QRect sub = ltrb(sc(66), y + sc(33), w - sc(26), y + sc(52));
    const int titleFlags = kSingleLine | kEndEllipsis;
    drawTextC(p, qs(rowSubtitle(row)), sub, g_fontSmall, colours::textTertiary,
              kSingleLine | kEndEllipsis);
    switch (row.kind) {
        case RowKind::Public:
            paintTile(p, tile, colours::brandGreen, "广");
            drawTextC(p, "公共广场", title, g_fontBold, colours::textPrimary, kSingleLine);
            paintBadgeOrDot(p, w, y, unreadOf(conv), false);
            break;
        case RowKind::Group: {
            const Group& g = *row.group;
            paintTile(p, tile, colours::deepGreen, "群");
            drawTextC(p, qs(g.name), title, g_font, colours::textPrimary, titleFlags);
            paintBadgeOrDot(p, w, y, unreadOf(conv), false);
            break;
        }
        // No badge here: a group not joined yet has no conversation id to count unread messages
        // under.
        case RowKind::FoundGroup: {
            const Group& g = *row.group;
            paintTile(p, tile, colours::brandGreen, "群");
            drawTextC(p, qs(g.name), title, g_font, colours::textPrimary, titleFlags);
            break;
        }
        case RowKind::User: {
            const User& u = *row.user;
            drawAvatar(p, u.cid, u.name, tile);
            const std::string name = u.cid == g_myCid ? u.name + "（我）" : u.name;
            drawTextC(p, qs(name), title, g_font, colours::textPrimary, titleFlags);
            // The dot marks a peer who is online; it gives way to the count when there are unread
            // messages.
            paintBadgeOrDot(p, w, y, unreadOf(conv), true);
            break;
        }
        case RowKind::Offline: {
            // Greyed: readable, and plainly not someone who can answer now.
            const User& u = *row.user;
            drawAvatar(p, u.cid, u.name, tile);
            fillRoundRect(p, tile, sc(6), kOfflineVeil);
            drawTextC(p, qs(u.name), title, g_font, kOfflineName, titleFlags);
            // Messages left unread still show after the peer has gone, but never the dot.
            paintBadgeOrDot(p, w, y, unreadOf(conv), false);
            break;
        }
        case RowKind::None:
            break;
    }
}

}  // namespace

// Reads the pointer that UsersRows::at sets for the kind. Online and offline people both give
// their cid, so a conversation keeps its id when the peer comes or goes.
std::string rowConversation(const UsersRow& row) {
    switch (row.kind) {
        case RowKind::Public:
            return kPublicConv;
        case RowKind::Group:
            return groupConv(row.group->gid);
        case RowKind::User:
        case RowKind::Offline:
            return row.user->cid;
        default:
            return {};
    }
}

UsersPanel::UsersPanel(QWidget* parent)
    : QWidget(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
    // Qt no longer clears the background, so paintEvent has to fill the whole panel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only while a button is held, and hovering would not show.
    setMouseTracking(true);
    // Tab reaches the list; a click opens a row and leaves the caret where the user types.
    setFocusPolicy(Qt::TabFocus);
    QObject::connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (syncingBar_) return;
        usersPanelState().scroll = v;
        update();
    });
}

int UsersPanel::contentWidth() const {
    return width() - bar_->width();
}

void UsersPanel::refresh() {
    rebuildShownUsers();
    // The list may have become shorter; a cursor beyond its end is dropped.
    if (keyRow_ >= UsersRows().count()) keyRow_ = -1;
    update();
    notifyPartsChanged(this);
}

// In view coordinates: at scale 1, row 3 with a scroll of 100 starts at 174 - 100 = 74. Rows above
// the view get a negative y.
QRect UsersPanel::rowRect(int index) const {
    return QRect(0, index * rowH() - usersPanelState().scroll, contentWidth(), rowH());
}

void UsersPanel::resizeEvent(QResizeEvent*) {
    const int bw = bar_->sizeHint().width();
    bar_->setGeometry(width() - bw, 0, bw, height());
}

// Called at the start of each paint, so other code may leave the scroll offset out of range. With
// 20 rows of 58 in a height of 600 the limit is 1160 - 600 = 560; a list that fits gives 0.
void UsersPanel::syncScrollBar() {
    const int content = UsersRows().count() * rowH();
    const int maxScroll = std::max(0, content - height());
    usersPanelState().scroll = std::clamp(usersPanelState().scroll, 0, maxScroll);
    // setRange and setValue can emit valueChanged. Unguarded, the handler would write the bar's
    // old value over the new offset and ask for another repaint from within this one.
    syncingBar_ = true;
    bar_->setRange(0, maxScroll);
    bar_->setPageStep(std::max(1, height()));
    bar_->setSingleStep(rowH());
    bar_->setValue(usersPanelState().scroll);
    // Disabled rather than hidden, so the rows keep their width when the list starts or stops
    // fitting.
    bar_->setEnabled(maxScroll > 0);
    syncingBar_ = false;
}

void UsersPanel::paintEvent(QPaintEvent*) {
    syncScrollBar();
    QPainter p(this);
    preparePainter(p);
    const int w = contentWidth();
    fillRectC(p, rect(), colours::panelGrey);
    // One object for the whole pass: rows of found groups point into the snapshot it holds.
    const UsersRows rows;
    for (int i = 0; i < rows.count(); ++i) {
        const int y = i * rowH() - usersPanelState().scroll;
        // With a scroll of 100 and rows of 58, row 0 ends at -42 and is skipped, while row 1 ends
        // at 16 and is painted.
        if (y + rowH() < 0) continue;
        if (y > height()) break;
        paintRow(p, rows.at(i), w, y, i == hoverRow_);
        if (i == keyRow_ && hasFocus()) paintKeyCursor(p, rowRect(i));
    }
}

// There is no upper bound; callers either check the count or rely on at() giving a None row past
// the end. Negative y needs its own test because integer division rounds towards zero: -10 / 58
// would be row 0.
int UsersPanel::rowAt(int y) const {
    return y < 0 ? -1 : (y + usersPanelState().scroll) / rowH();
}

void UsersPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int index = rowAt(int(e->position().y()));
    if (index >= 0) clickRow(index);
}

void UsersPanel::mouseMoveEvent(QMouseEvent* e) {
    const int index = rowAt(int(e->position().y()));
    const bool onRow = index >= 0 && index < UsersRows().count();
    setHoverRow(onRow ? index : -1);
}

void UsersPanel::leaveEvent(QEvent*) {
    setHoverRow(-1);
}

void UsersPanel::setHoverRow(int index) {
    // Mouse moves come in numbers; only a change of row is worth a repaint.
    if (index == hoverRow_) return;
    hoverRow_ = index;
    update();
}

void UsersPanel::contextMenuEvent(QContextMenuEvent* e) {
    // On a conversation's row the menu acts on that conversation: it opens
    // first, so what the user deletes is what the user sees.
    const bool byKey = e->reason() == QContextMenuEvent::Keyboard && keyRow_ >= 0;
    const int index = byKey ? keyRow_ : rowAt(e->pos().y());
    // Safe for -1 or an index past the end, where at() returns a None row and the id is empty. The
    // temporary UsersRows lives until the whole expression is done.
    const std::string conv = rowConversation(UsersRows().at(index));
    if (!conv.empty()) {
        clickRow(index);
        // If the switch did not take place, the delete item would act on the conversation still
        // open.
        if (g_currentConv != conv) return;
    }
    QMenu menu;
    menu.setFont(g_font);
    QAction* clear = conv.empty() ? nullptr : menu.addAction(qs(kClearHistoryItem));
    if (clear) menu.addSeparator();
    QAction* diag = menu.addAction("网络诊断");
    const QPoint at = byKey ? mapToGlobal(rowRect(index).center()) : e->globalPos();
    const QAction* chosen = menu.exec(at);
    // `chosen` is tested first because a dismissed menu gives null, and `clear` is null too on a
    // row without a conversation.
    if (chosen && chosen == clear)
        deleteCurrentConversation();
    else if (chosen && chosen == diag)
        showDiagWindow(window());
}

void UsersPanel::clickRow(int index) {
    // Named, not a temporary: row.found points into its snapshot and is still needed by
    // joinFoundGroup.
    const UsersRows rows;
    const UsersRow row = rows.at(index);
    switch (row.kind) {
        case RowKind::Public:
            switchConversation(kPublicConv);
            break;
        case RowKind::Group:
            switchConversation(groupConv(row.group->gid));
            break;
        case RowKind::User:
        case RowKind::Offline: {
            // A copy, since row.user points into lists that a refresh clears.
            const User u = *row.user;
            // Remembered so that the offline list can still name this peer after they leave.
            g_convNames[u.cid] = u.name;
            switchConversation(u.cid);
            break;
        }
        case RowKind::FoundGroup: {
            joinFoundGroup(*row.found);
            break;
        }
        case RowKind::None:
            return;
    }
    update();
    notifyPartsChanged(this);
}

void UsersPanel::keyPressEvent(QKeyEvent* e) {
    const int count = UsersRows().count();
    // Movement keys are tried first; the last argument is the number of whole rows in view, the
    // size of a page step.
    if (const auto next = steppedRow(e->key(), keyRow_, count, height() / rowH())) {
        setKeyRow(*next);
    } else if (pressesRow(e->key()) && keyRow_ >= 0) {
        clickRow(keyRow_);
    } else if (opensRowMenu(e->key(), e->modifiers()) && keyRow_ >= 0) {
        const QPoint at = rowRect(keyRow_).center();
        // The Keyboard reason makes contextMenuEvent take the cursor's row instead of working one
        // out from the position.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
        contextMenuEvent(&menu);
    } else if (e->key() == Qt::Key_Escape) {
        g_ui.focusInput();
    } else {
        // The base class ignores the event, which lets it travel on to the parent.
        QWidget::keyPressEvent(e);
    }
}

void UsersPanel::focusInEvent(QFocusEvent*) {
    // A cursor row kept from before stays, without scrolling back to it; a
    // new one starts on the conversation shown.
    const UsersRows rows;
    if (keyRow_ >= 0 && keyRow_ < rows.count()) {
        update();
        notifyPart(this, keyRow_, QAccessible::Focus);
        return;
    }
    // The public square in row 0 is the start when the open conversation has no row.
    int start = 0;
    for (int i = 0; i < rows.count(); ++i)
        if (rowConversation(rows.at(i)) == g_currentConv) start = i;
    setKeyRow(start);
}

void UsersPanel::focusOutEvent(QFocusEvent*) {
    // Takes the cursor off the screen; keyRow_ itself is kept for the next time the list gets the
    // focus.
    update();
}

void UsersPanel::setKeyRow(int index) {
    keyRow_ = index;
    // Scrolled just far enough that the row shows whole.
    const int top = index * rowH();
    // In a height of 600 with rows of 58, row 12 spans 696 to 754, so a scroll of 0 becomes 154.
    // Going back to row 1 then gives min(154, 58) = 58. A row already whole in view changes
    // nothing, and in a panel lower than one row the top edge wins.
    usersPanelState().scroll = std::min(std::max(usersPanelState().scroll, top + rowH() - height()), top);
    update();
    notifyPart(this, index, QAccessible::Focus);
}

void UsersPanel::wheelEvent(QWheelEvent* e) {
    // One notch up at the very top leaves a negative offset, which syncScrollBar sets back to 0 in
    // the paint that follows.
    usersPanelState().scroll += wheelScrollDelta(e->angleDelta().y());
    update();
}
