// The chat view's keyboard use: a cursor row moved by the arrow, page and
// Home/End keys, Enter acting on it, Shift+F10 opening its menu and
// Escape returning to the input box (or leaving selection mode).
#include <QKeyEvent>
#include <algorithm>
#include <climits>

#include "conversations/selection.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "ui/accessible_keys.h"
#include "ui/accessible_painted.h"
#include "ui/chat_menu.h"
#include "ui/chat_paint.h"
#include "ui/chat_quote.h"
#include "ui/chat_view.h"
#include "ui/theme.h"

const std::deque<Msg*>& ChatView::currentRows() {
    ensureCurrent();
    return layout_.rows();
}

int ChatView::keyRow() {
    if (keyMid_.empty()) return -1;
    const std::deque<Msg*>& rows = currentRows();
    for (size_t i = rows.size(); i-- > 0;)
        if (rows[i]->mid == keyMid_) return int(i);
    return -1;
}

QRect ChatView::rowRect(const Msg& m) const {
    return QRect(0, m.rowTop - scroll_, contentWidth(), m.rowHeight);
}

void ChatView::setKeyRow(int index) {
    const Msg& m = *currentRows()[size_t(index)];
    keyMid_ = m.mid;
    // Scrolled just far enough that the row shows, its top first when it is taller than the view.
    const int margin = sc(14);
    if (m.rowTop + m.rowHeight + margin > scroll_ + height())
        scroll_ = m.rowTop + m.rowHeight + margin - height();
    if (m.rowTop - margin < scroll_) scroll_ = m.rowTop - margin;
    updateScrollBar();
    update();
    notifyPart(this, index, QAccessible::Focus);
}

void ChatView::placeAbove(int pixels) {
    layout_.placeOlder(g_msgs, pixels, ChatLayout::Clock::time_point::max());
    takeExtent();
}

void ChatView::activateRow(int index) {
    const std::deque<Msg*>& rows = currentRows();
    if (index < 0 || size_t(index) >= rows.size()) return;
    Msg& m = *rows[size_t(index)];
    keyMid_ = m.mid;
    if (selectionState().active) {
        if (m.kind != MsgKind::Call) toggleSelected(&m);
        update();
        return;
    }
    if (openContent(m)) return;
    if (m.quoteName.empty()) {
        openMenuOfKeyRow();
        return;
    }
    // As a click on the quote: to the quoted message, and the cursor with it.
    jumpToQuoteOf(m);
    if (const Msg* source = findQuoteSource(g_msgs, g_currentConv, m)) keyMid_ = source->mid;
}

void ChatView::openMenuOfKeyRow() {
    const int index = keyRow();
    if (index < 0 || selectionState().active) return;
    Msg* m = currentRows()[size_t(index)];
    setHoverRow(m);
    runMessageMenu(m, mapToGlobal(viewRect(m->bubbleRect, scroll_).center()), window());
}

void ChatView::keyPressEvent(QKeyEvent* e) {
    const int page = std::max(1, height() / sc(80));
    const int count = int(currentRows().size());
    if (auto next = steppedRow(e->key(), keyRow(), count, page)) {
        // Reaching the oldest placed row places older ones first (Home all of them),
        // then the step is taken again among them.
        if (*next == 0 && !layout_.complete()) {
            placeAbove(e->key() == Qt::Key_Home ? INT_MAX : height());
            next = steppedRow(e->key(), keyRow(), int(currentRows().size()), page);
        }
        setKeyRow(*next);
    } else if (pressesRow(e->key())) {
        activateRow(keyRow());
    } else if (opensRowMenu(e->key(), e->modifiers())) {
        openMenuOfKeyRow();
    } else if (e->key() == Qt::Key_Escape) {
        if (selectionState().active)
            exitSelectMode();
        else
            g_ui.focusInput();
    } else {
        QWidget::keyPressEvent(e);
    }
}

void ChatView::focusInEvent(QFocusEvent*) {
    // A cursor row kept from before stays where it is, without scrolling the
    // view back to it; a new one starts on the newest row in view (in
    // selection mode the newest marked one).
    if (const int kept = keyRow(); kept >= 0) {
        update();
        notifyPart(this, kept, QAccessible::Focus);
        return;
    }
    const auto inView = [this](const Msg& m) {
        return m.rowTop < scroll_ + height() && m.rowTop + m.rowHeight > scroll_;
    };
    const std::deque<Msg*>& rows = currentRows();
    int start = -1;
    for (size_t i = rows.size(); i-- > 0;) {
        if (!inView(*rows[i])) continue;
        if (start < 0) start = int(i);
        if (selectionState().active && rows[i]->selected) {
            start = int(i);
            break;
        }
    }
    if (start >= 0) setKeyRow(start);
}

void ChatView::focusOutEvent(QFocusEvent*) {
    update();
}
