#include "ui/chat_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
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
#include "ui/chat_layout.h"
#include "ui/chat_menu.h"
#include "ui/chat_paint.h"
#include "ui/chat_quote.h"
#include "ui/paste_send.h"
#include "ui/theme.h"

ChatView* g_chat = nullptr;

namespace {
constexpr int kFlashMs = 1800;
constexpr int kFlashTimerMs = 1900;
// The longest a layout keeps the window thread before the first paint, and
// one idle slice of placing older rows.
constexpr auto kLayoutBudget = std::chrono::milliseconds(30);
constexpr auto kSlice = std::chrono::milliseconds(4);
constexpr int kFrameMs = 16;
constexpr size_t kPlacedAtOnce = 1000;
}  // namespace

ChatView::ChatView(QWidget* parent) : QWidget(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
    g_chat = this;
    setMouseTracking(true);
    setAcceptDrops(true);
    // Every paint covers the whole view, so there is nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    bar_->setSingleStep(sc(54));
    bar_->setEnabled(false);
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (syncingBar_) return;
        scroll_ = value;
        update();
    });
    flashTimer_.setSingleShot(true);
    connect(&flashTimer_, &QTimer::timeout, this, [this] { endFlash(); });
    connect(&placeTimer_, &QTimer::timeout, this, [this] { placeOlderSlice(); });
}

ChatView::~ChatView() {
    if (g_chat == this) g_chat = nullptr;
}

int ChatView::contentWidth() const {
    return std::max(0, width() - bar_->sizeHint().width());
}

ChatLayoutInput ChatView::layoutInput() const {
    return {contentWidth(), height(), g_selectMode, g_currentConv, g_myCid};
}

void ChatView::layoutChat() {
    const ChatLayoutInput in = layoutInput();
    const bool startsOver = !layout_.onlyAppended(g_msgs, in);
    // Starting over in the same conversation keeps the view as far from the
    // content's end as it was; the rows above it follow later.
    const bool sameConv = in.conv == shownConv_;
    const int fromEnd = bottom_ - scroll_;
    const int screen = std::max(height(), sc(400));
    const int fill = (sameConv ? std::max(fromEnd, screen) : screen) + screen;
    const auto until = ChatLayout::Clock::now() + kLayoutBudget;
    ChatLayoutResult r = layout_.run(g_msgs, in, fill, until);
    // Kept rows may no longer cover the view (it grew, or was scrolled up).
    if (const int placed = layout_.bottom() - layout_.top(); !startsOver && placed < fill)
        layout_.placeOlder(g_msgs, fill - placed, until);
    // A short store is placed whole at once, which costs less than slices.
    if (layout_.unscanned() <= kPlacedAtOnce)
        layout_.placeOlder(g_msgs, INT_MAX, ChatLayout::Clock::time_point::max());
    r.rows = static_cast<int>(layout_.rows().size());
    if (startsOver) {
        hovered_ = nullptr;  // it may be gone
        layout_.takeShift();  // the old offset means nothing in the new places
        if (sameConv) scroll_ = layout_.bottom() - fromEnd;
    }
    shownConv_ = in.conv;
    empty_ = r.rows == 0 && layout_.complete();
    takeExtent();
    if (!layout_.complete() && !placeTimer_.isActive()) placeTimer_.start(0);
}

void ChatView::takeExtent() {
    scroll_ += layout_.takeShift();
    top_ = layout_.top();
    bottom_ = layout_.bottom();
    updateScrollBar();
}

void ChatView::ensureCurrent() {
    if (!layout_.current(g_msgs, layoutInput())) layoutChat();
}

void ChatView::placeOlderSlice() {
    ensureCurrent();
    if (!layout_.complete()) {
        const bool wasEmpty = empty_;
        layout_.placeOlder(g_msgs, INT_MAX, ChatLayout::Clock::now() + kSlice);
        const int unmoved = scroll_ + layout_.takeShift();  // the same content's offset
        scroll_ = unmoved;
        empty_ = layout_.rows().empty() && layout_.complete();
        takeExtent();
        // Rows placed above the view change nothing on it; a clamped offset does.
        if (scroll_ != unmoved || empty_ != wasEmpty) update();
    }
    if (layout_.complete()) {
        placeTimer_.stop();
        return;
    }
    const bool nearTop = scroll_ < top_ + 3 * height();
    placeTimer_.setInterval(nearTop ? 0 : kFrameMs);
}

void ChatView::updateScrollBar() {
    const int maxScroll = std::max(top_, bottom_ - height());
    scroll_ = std::clamp(scroll_, top_, maxScroll);
    syncingBar_ = true;
    bar_->setRange(top_, maxScroll);
    bar_->setPageStep(std::max(1, height()));
    bar_->setValue(scroll_);
    bar_->setEnabled(maxScroll > top_);
    syncingBar_ = false;
}

void ChatView::setScrollOffset(int offset) {
    scroll_ = offset;
    updateScrollBar();
    update();
}

void ChatView::scrollToBottom() {
    setScrollOffset(std::max(top_, bottom_ - height()));
}

bool ChatView::atBottom() const {
    return scroll_ >= bottom_ - height() - sc(40);
}

int ChatView::hoverRow() const {
    const auto it = std::find(g_msgs.begin(), g_msgs.end(), hovered_);
    return hovered_ && it != g_msgs.end() ? static_cast<int>(it - g_msgs.begin()) : -1;
}

void ChatView::invalidateRow(const Msg* m) {
    if (!m) return;
    const int top = m->rowTop - scroll_ - sc(14);
    update(QRect(0, top, contentWidth(), m->rowTop + m->rowHeight - scroll_ - top));
}

void ChatView::resetHover() {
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
        layoutChat();
        update();
    }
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
    const auto [first, last] = layout_.rowsBetween(y, y + sc(11));
    for (size_t i = first; i < last; ++i) {
        Msg* m = layout_.rows()[i];
        if (m->rowHeight > 0 && m->rowTop - sc(11) <= y && y <= m->rowTop + m->rowHeight) return m;
    }
    return nullptr;
}

bool ChatView::clickableAt(QPoint at) const {
    if (!hovered_) return false;
    const Msg& m = *hovered_;
    if (viewRect(m.menuRect, scroll_).contains(at)) return true;
    if (g_selectMode) return false;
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
    if (g_selectMode) return;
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
    if (g_selectMode)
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
            jumpToQuoteOf(*m);
            return;
        }
        const int top = m->rowTop - scroll_;
        if (m->cid != g_myCid && !m->cid.empty() &&
            QRect(margin, top, avatar, avatar).contains(at)) {
            g_convNames[m->cid] = m->name;
            switchConversation(m->cid);
            return;
        }
        if (viewRect(m->contentRect, scroll_).contains(at)) {
            if (m->kind == MsgKind::Voice) {
                g_ui.playVoice(*m);
            } else if (m->kind == MsgKind::Photo) {
                if (!m->filePath.empty()) g_ui.openExternally(m->filePath);
            } else if (m->kind == MsgKind::File) {
                if (!m->filePath.empty() && QFileInfo::exists(qs(m->filePath)))
                    g_ui.openExternally(m->filePath);
                else
                    saveFileAs(*m);
            }
            return;
        }
    }
}

void ChatView::clickInSelection(QPoint at) {
    ensureCurrent();
    const auto [first, last] = layout_.rowsBetween(scroll_ + at.y(), scroll_ + at.y());
    for (size_t i = first; i < last; ++i) {
        Msg* m = layout_.rows()[i];
        if (m->rowHeight == 0) continue;
        const int top = m->rowTop - scroll_;
        if (at.y() >= top && at.y() < top + m->rowHeight) {
            if (m->kind != MsgKind::Call) toggleSelected(m);
            update();
            return;
        }
    }
}

void ChatView::jumpToQuoteOf(const Msg& quoting) {
    Msg* source = findQuoteSource(g_msgs, g_currentConv, quoting);
    if (!source) {
        showToast("原消息已不在本机记录中");
        return;
    }
    reveal(*source);
}

void ChatView::reveal(const Msg& m) {
    layoutChat();
    layout_.placeThrough(g_msgs, &m);
    takeExtent();
    scroll_ = std::max(top_, m.rowTop - sc(30));
    updateScrollBar();
    g_flashMid = m.mid;
    g_flashUntil = tickMs() + kFlashMs;
    flashTimer_.start(kFlashTimerMs);
    update();
}

void ChatView::endFlash() {
    flashTimer_.stop();
    g_flashMid.clear();
    update();
}

void ChatView::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    scroll_ -= sc(54) * delta / 120;
    updateScrollBar();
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
    g_ui.chatAtBottom = [v] { return !v || v->atBottom(); };
    g_ui.resetChatHover = [v] {
        if (v) v->resetHover();
    };
}
