/*
 * Shows one conversation as hand-painted rows: rowTop counts in content coordinates, and scroll_
 * is what is taken off to get view coordinates. Code that reads rows calls ensureCurrent first,
 * which lays out again when the store or the layout's input has changed. showAt then places the
 * rows around an offset, and takeExtent copies the layout's bounds into top_ and bottom_ and sets
 * the scroll bar. Placing rows can shift them all, so a pending takeShift is either added to
 * scroll_ or dropped on purpose where a new offset is computed. A repeating timer scans the rest
 * of the store in slices.
 */
#include "ui/chat_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <climits>

#include "conversations/compose.h"
#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "ui/accessible_chat.h"
#include "ui/accessible_keys.h"
#include "ui/accessible_painted.h"
#include "ui/chat_flash.h"
#include "ui/chat_layout.h"
#include "ui/chat_menu.h"
#include "ui/chat_paint.h"
#include "ui/chat_quote.h"
#include "ui/paste_send.h"
#include "ui/theme.h"

ChatView* g_chat = nullptr;

namespace {
// The timer fires 100 ms after the flash's deadline, so endFlash clears a flash that has already
// run out.
constexpr int kFlashMs = 1800;
constexpr int kFlashTimerMs = 1900;
// The longest a layout keeps the window thread before the first paint, and
// one idle slice of looking through the store.
constexpr auto kLayoutBudget = std::chrono::milliseconds(30);
constexpr auto kSlice = std::chrono::milliseconds(4);
// A store this short is looked through at once, and a conversation this
// short placed whole (its extent is then exact), which costs less than slices.
constexpr size_t kAtOnce = 1000;
}  // namespace

ChatView::ChatView(QWidget* parent) : QWidget(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
    g_chat = this;
    setMouseTracking(true);
    setAcceptDrops(true);
    // Tab reaches the messages; a click leaves the caret where the user types.
    setFocusPolicy(Qt::TabFocus);
    // Every paint covers the whole view, so there is nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    bar_->setSingleStep(sc(54));
    bar_->setEnabled(false);
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        // updateScrollBar changes the range and value itself, and the signals from that must not
        // lead back into showAt.
        if (syncingBar_) return;
        ensureCurrent();
        showAt(value);
        update();
    });
    flashTimer_.setSingleShot(true);
    connect(&flashTimer_, &QTimer::timeout, this, [this] { endFlash(); });
    connect(&placeTimer_, &QTimer::timeout, this, [this] { scanSlice(); });
}

ChatView::~ChatView() {
    // Another view may have registered itself since, and its pointer must stay.
    if (g_chat == this) g_chat = nullptr;
}

int ChatView::contentWidth() const {
    return std::max(0, width() - bar_->sizeHint().width());
}

ChatLayoutInput ChatView::layoutInput() const {
    return {contentWidth(), height(), selectionState().active, g_currentConv, g_myCid};
}

void ChatView::layoutChat() {
    const ChatLayoutInput in = layoutInput();
    // Asked before run, which brings the layout up to the new input.
    const bool startsOver = !layout_.onlyAppended(g_msgs, in);
    // Starting over in the same conversation keeps the first row in view
    // where it was; near the end, the view's distance from the end.
    const bool sameConv = in.conv == shownConv_;
    // Both values still belong to the last layout here. With bottom_ 5000, scroll_ 2000 and a
    // screen of 600, fromEnd is 3000, more than 1800, so the first row in view is the anchor; at
    // scroll_ 3500 the remaining 1500 keep the distance from the end instead.
    const int fromEnd = bottom_ - scroll_;
    const int screen = std::max(height(), sc(400));
    const bool anchored = startsOver && sameConv && fromEnd > 3 * screen;
    const auto until = ChatLayout::Clock::now() + kLayoutBudget;
    layout_.run(g_msgs, in, anchored ? 0 : 2 * screen, until);
    if (layout_.unscanned() <= kAtOnce) layout_.scan(g_msgs, ChatLayout::Clock::time_point::max());
    if (layout_.complete() && layout_.found() <= kAtOnce) layout_.placeAll(g_msgs);
    int offset = scroll_;
    if (startsOver) {
        hovered_ = nullptr;   // it may be gone
        layout_.takeShift();  // the old offset means nothing in the new places
        // anchor_ may point to a message that is gone, so it is read only after placeAround has
        // returned true; otherwise the distance from the end takes over.
        if (anchored && layout_.placeAround(g_msgs, anchor_, screen)) {
            layout_.takeShift();
            // If the row now stands at 1500 and anchorOffset_ is -30, the offset becomes 1530 and
            // the row's first 30 pixels stay hidden above the view.
            offset = anchor_->rowTop - anchorOffset_;
        } else {
            // A conversation just switched to has no earlier position, so it opens at its end.
            offset = sameConv ? layout_.bottom() - fromEnd : INT_MAX;
        }
    }
    shownConv_ = in.conv;
    showAt(offset);
    if (!layout_.complete() && !placeTimer_.isActive()) placeTimer_.start(0);
}

void ChatView::showAt(int offset) {
    const int screen = std::max(height(), sc(400));
    // The very top or end stays there, however the rows placed correct the extent.
    const bool toEnd = offset == INT_MAX, toTop = offset <= 0;
    // While the search bar covers the top, the first rows can scroll below it.
    const int top = toTop ? std::max(offset, -coveredTop_) : 0;
    scroll_ = offset;
    // Placing rows corrects the extent: a second pass covers a view the new
    // extent moved.
    for (int pass = 0; pass < 2; ++pass) {
        const int maxScroll = std::max(0, layout_.bottom() - height());
        scroll_ = toEnd ? maxScroll : toTop ? top : std::clamp(scroll_, 0, maxScroll);
        // scroll_ may be negative while a bar covers the top, but rows are only asked for from 0
        // on.
        layout_.cover(g_msgs, std::max(scroll_, 0), std::max(scroll_, 0) + height(), screen);
        scroll_ += layout_.takeShift();
    }
    // The second pass may have moved the bottom again, so the end is worked out afresh. Content of
    // 300 in a view of 600 gives -300, which updateScrollBar raises to top_ - coveredTop_.
    if (toEnd) scroll_ = layout_.bottom() - height();
    if (toTop) scroll_ = top;
    takeExtent();
    // Comes last because takeExtent may still clamp scroll_, and the anchor must be measured from
    // the final offset.
    rememberAnchor();
}

void ChatView::rememberAnchor() {
    const auto [first, last] = layout_.rowsBetween(scroll_, scroll_ + height());
    anchor_ = first < last ? layout_.rows()[first] : nullptr;
    anchorOffset_ = anchor_ ? anchor_->rowTop - scroll_ : 0;
}

void ChatView::takeExtent() {
    // The shift goes in before updateScrollBar clamps, since the new bounds already count in the
    // shifted coordinates.
    scroll_ += layout_.takeShift();
    top_ = layout_.top();
    bottom_ = layout_.bottom();
    // Finding nothing in a partial scan does not make the conversation empty; messages may still
    // turn up in the rest of the store.
    empty_ = layout_.found() == 0 && layout_.complete();
    updateScrollBar();
    notifyPartsChanged(this);
}

void ChatView::ensureCurrent() {
    if (!layout_.current(g_msgs, layoutInput())) layoutChat();
}

void ChatView::scanSlice() {
    ensureCurrent();
    if (!layout_.complete()) {
        const bool wasEmpty = empty_, noneShown = layout_.rows().empty();
        layout_.scan(g_msgs, ChatLayout::Clock::now() + kSlice);
        if (layout_.complete() && layout_.found() <= kAtOnce) layout_.placeAll(g_msgs);
        // The view follows the rows' move; only a clamped offset shows other content.
        scroll_ += layout_.takeShift();
        // The shift is already taken in, so takeExtent can now change scroll_ only by clamping,
        // and a difference from this value calls for a repaint.
        const int followed = scroll_;
        takeExtent();
        if (noneShown && layout_.found() > 0) {
            showAt(INT_MAX);  // its first messages found: the conversation opens at its end
            update();
        } else if (scroll_ != followed || empty_ != wasEmpty) {
            update();
        }
    }
    // Stands outside the branch so that the timer also stops when the layout made by ensureCurrent
    // has completed the scan; it repeats until stopped.
    if (layout_.complete()) placeTimer_.stop();
}

void ChatView::updateScrollBar() {
    // With top_ 0, coveredTop_ 40, bottom_ 1000 and a height of 600 the range is -40 to 400.
    // Content shorter than the view leaves both limits equal, which disables the bar.
    const int minScroll = top_ - coveredTop_;
    const int maxScroll = std::max(minScroll, bottom_ - height());
    scroll_ = std::clamp(scroll_, minScroll, maxScroll);
    syncingBar_ = true;
    // The range is set before the value because the bar clamps a value to its current range.
    bar_->setRange(minScroll, maxScroll);
    bar_->setPageStep(std::max(1, height()));
    bar_->setValue(scroll_);
    bar_->setEnabled(maxScroll > minScroll);
    syncingBar_ = false;
}

void ChatView::setScrollOffset(int offset) {
    ensureCurrent();  // placed rows may have left the store (a scroll asked for after a removal)
    showAt(offset);
    update();
}

void ChatView::scrollToBottom() {
    setScrollOffset(INT_MAX);
}

bool ChatView::atBottom() const {
    return scroll_ >= bottom_ - height() - sc(40);
}

int ChatView::hoverRow() const {
    // The pointer is only compared, not followed, so a hovered message that has left the store
    // gives -1.
    const auto it = std::find(g_msgs.begin(), g_msgs.end(), hovered_);
    return hovered_ && it != g_msgs.end() ? static_cast<int>(it - g_msgs.begin()) : -1;
}

void ChatView::invalidateRow(const Msg* m) {
    if (!m) return;
    // The band begins above the row. Unscaled, a row at 500 with height 60 and scroll_ 300
    // repaints from 186 to 260.
    const int top = m->rowTop - scroll_ - sc(14);
    update(QRect(0, top, contentWidth(), m->rowTop + m->rowHeight - scroll_ - top));
}

void ChatView::resetHover() {
    // Asks for no repaint of the row, since invalidateRow would read a message that may be gone.
    hovered_ = nullptr;
}

void ChatView::setHoverRow(Msg* row) {
    if (row == hovered_) return;
    const Msg* old = hovered_;
    hovered_ = row;
    invalidateRow(old);
    invalidateRow(row);
}

void ChatView::paintEvent(QPaintEvent*) {
    ensureCurrent();
    QPainter p(this);
    const ChatPaintState s{contentWidth(), height(), scroll_, hovered_, empty_, tickMs()};
    const auto [first, last] = layout_.rowsBetween(scroll_ - sc(20), scroll_ + height());
    if (paintChat(p, layout_.rows(), first, last, s)) {
        // A photo's preview size became known only now: its row must grow.
        layout_.invalidate();
        // The running paint has used the old places, so the rows are placed again and a further
        // paint is requested.
        layoutChat();
        update();
    }
    if (const int key = hasFocus() ? keyRow() : -1; key >= 0)
        paintKeyCursor(p, rowRect(*layout_.rows()[size_t(key)]));
}

void ChatView::resizeEvent(QResizeEvent*) {
    const int barWidth = bar_->sizeHint().width();
    bar_->setGeometry(width() - barWidth, 0, barWidth, height());
    layoutChat();
    update();
}

Msg* ChatView::rowAt(int viewY) {
    ensureCurrent();
    const int y = viewY + scroll_;
    // A row also answers for the strip above it, hence the search reaches further down than y.
    // Unscaled, a row at 500 with height 60 takes y from 489 to 560; where two rows both match,
    // the earlier one wins.
    const auto [first, last] = layout_.rowsBetween(y, y + sc(11));
    for (size_t i = first; i < last; ++i) {
        Msg* m = layout_.rows()[i];
        if (m->rowHeight > 0 && m->rowTop - sc(11) <= y && y <= m->rowTop + m->rowHeight) return m;
    }
    return nullptr;
}

// Judges the hovered row alone, so the hover must be set first, as mouseMoveEvent does. The
// targets mirror those of clickOutsideSelection and have to change together with them.
bool ChatView::clickableAt(QPoint at) const {
    if (!hovered_) return false;
    const Msg& m = *hovered_;
    if (viewRect(m.menuRect, scroll_).contains(at)) return true;
    if (selectionState().active) return false;
    if (!m.quoteName.empty() && viewRect(m.quoteRect, scroll_).contains(at)) return true;
    const int top = m.rowTop - scroll_;
    if (m.cid != g_myCid && !m.cid.empty() &&
        QRect(chatSideMargin(false), top, chatAvatarSize(), chatAvatarSize()).contains(at))
        return true;
    const bool opens = m.kind == MsgKind::Photo || m.kind == MsgKind::File || m.kind == MsgKind::Voice;
    return opens && viewRect(m.contentRect, scroll_).contains(at);
}

void ChatView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    setHoverRow(rowAt(at.y()));
    if (clickableAt(at))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void ChatView::contextMenuEvent(QContextMenuEvent* e) {
    // As the row's "···" does; in selection mode clicks only mark rows.
    if (selectionState().active) return;
    if (e->reason() == QContextMenuEvent::Keyboard && keyRow() >= 0) {
        openMenuOfKeyRow();
        return;
    }
    Msg* row = rowAt(e->pos().y());
    if (!row) return;
    setHoverRow(row);
    runMessageMenu(row, e->globalPos(), window());
}

void ChatView::dragEnterEvent(QDragEnterEvent* e) {
    if (mimeHasOutgoing(e->mimeData())) e->acceptProposedAction();
}

void ChatView::dragMoveEvent(QDragMoveEvent* e) {
    if (mimeHasOutgoing(e->mimeData())) e->acceptProposedAction();
}

void ChatView::dropEvent(QDropEvent* e) {
    if (offerToSend(e->mimeData())) e->acceptProposedAction();
}

void ChatView::leaveEvent(QEvent*) {
    setHoverRow(nullptr);
    unsetCursor();
}

void ChatView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    if (selectionState().active)
        clickInSelection(at);
    else
        clickOutsideSelection(at, e->globalPosition().toPoint());
}

void ChatView::clickOutsideSelection(QPoint at, QPoint global) {
    ensureCurrent();
    if (hovered_ && viewRect(hovered_->menuRect, scroll_).contains(at)) {
        runMessageMenu(hovered_, global, window());
        return;
    }
    const int margin = chatSideMargin(false);
    const int avatar = chatAvatarSize();
    const auto [first, last] = layout_.rowsBetween(scroll_ - sc(20), scroll_ + height());
    for (size_t i = first; i < last; ++i) {
        Msg* m = layout_.rows()[i];
        if (m->rowHeight == 0) continue;
        if (!m->quoteName.empty() && viewRect(m->quoteRect, scroll_).contains(at)) {
            // Each hit returns at once: the action may place or replace rows, which would make
            // first and last stale.
            jumpToQuoteOf(*m);
            return;
        }
        const int top = m->rowTop - scroll_;
        if (m->cid != g_myCid && !m->cid.empty() &&
            QRect(margin, top, avatar, avatar).contains(at)) {
            // Stored before the switch, so the name is in place when switchConversation runs; an
            // earlier entry is overwritten.
            g_convNames[m->cid] = m->name;
            switchConversation(m->cid);
            return;
        }
        if (viewRect(m->contentRect, scroll_).contains(at)) {
            openContent(*m);
            return;
        }
    }
}

bool ChatView::openContent(Msg& m) {
    if (m.kind == MsgKind::Voice) {
        g_ui.playVoice(m);
    } else if (m.kind == MsgKind::Photo) {
        // A photo without a path opens nothing but still counts as handled, so activateRow does
        // not go on to the quote or the menu.
        if (!m.filePath.empty()) g_ui.openExternally(m.filePath);
    } else if (m.kind == MsgKind::File) {
        if (!m.filePath.empty() && QFileInfo::exists(qs(m.filePath)))
            g_ui.openExternally(m.filePath);
        else
            saveFileAs(m);
    } else {
        return false;
    }
    return true;
}

void ChatView::clickInSelection(QPoint at) {
    ensureCurrent();
    const auto [first, last] = layout_.rowsBetween(scroll_ + at.y(), scroll_ + at.y());
    for (size_t i = first; i < last; ++i) {
        Msg* m = layout_.rows()[i];
        if (m->rowHeight == 0) continue;
        const int top = m->rowTop - scroll_;
        // The lower edge is excluded: with touching rows at 100 and 160, a click at 160 marks only
        // the second.
        if (at.y() >= top && at.y() < top + m->rowHeight) {
            if (m->kind != MsgKind::Call) toggleSelected(m);
            update();
            return;
        }
    }
}

void ChatView::jumpToQuoteOf(const Msg& quoting) {
    // The search covers the whole store, so the source may be a row not placed yet; reveal places
    // it.
    Msg* source = findQuoteSource(g_msgs, g_currentConv, quoting);
    if (!source) {
        showToast("原消息已不在本机记录中");
        return;
    }
    reveal(*source);
}

ChatFlash& chatFlash() {
    static ChatFlash flash;
    return flash;
}

void ChatView::reveal(const Msg& m) {
    ensureCurrent();
    if (layout_.placeAround(g_msgs, &m, std::max(height(), sc(400)))) {
        // Unscaled, a row at 2000 is shown from offset 1970, or from 1952 when a bar covers 40
        // pixels.
        layout_.takeShift();  // the view moves to it anyway
        // Below the search bar when it covers the top of the view.
        showAt(m.rowTop - (coveredTop_ > 0 ? coveredTop_ + sc(8) : sc(30)));
    }
    chatFlash().mid = m.mid;
    chatFlash().until = tickMs() + kFlashMs;
    // Starting a running timer restarts it, so a second reveal gets its full time.
    flashTimer_.start(kFlashTimerMs);
    update();
}

void ChatView::setCoveredTop(int pixels) {
    if (coveredTop_ == pixels) return;
    coveredTop_ = pixels;
    // Clamps to the new lower limit: when a bar of 40 goes away, a scroll_ of -40 returns to 0.
    updateScrollBar();
    update();
}

void ChatView::endFlash() {
    flashTimer_.stop();
    chatFlash().mid.clear();
    update();
}

void ChatView::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    ensureCurrent();
    // A wheel notch is 120, and scrolling down is negative. Multiplying before dividing keeps fine
    // steps: unscaled, a delta of 30 moves 13 pixels, where 30 / 120 would give 0.
    showAt(scroll_ - sc(54) * delta / 120);
    update();
}

void installChatHooks(ChatView* view) {
    // The hooks outlive no view: once it is gone they do nothing.
    const QPointer<ChatView> v(view);
    g_ui.repaintChat = [v] {
        if (v) v->update();
    };
    g_ui.layoutChat = [v] {
        if (v) v->layoutChat();
    };
    g_ui.scrollChatToBottom = [v] {
        if (v) v->scrollToBottom();
    };
    g_ui.scrollChatToTop = [v] {
        if (v) v->setScrollOffset(v->contentTop());
    };
    // Without a view the answer is true, as if the end were showing.
    g_ui.chatAtBottom = [v] { return !v || v->atBottom(); };
    g_ui.resetChatHover = [v] {
        if (v) v->resetHover();
    };
    g_ui.toastShown = [](const std::string&) {
        if (g_chat) announceToast(g_chat);
    };
}
