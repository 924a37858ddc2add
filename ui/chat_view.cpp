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
    premeasureTimer_.setInterval(0);
    connect(&premeasureTimer_, &QTimer::timeout, this, [this] { premeasureSlice(); });
}

ChatView::~ChatView() {
    if (g_chat == this) g_chat = nullptr;
}

int ChatView::contentWidth() const {
    return std::max(0, width() - bar_->sizeHint().width());
}

void ChatView::layoutChat() {
    const ChatLayoutInput in{contentWidth(), height(), g_selectMode, g_currentConv, g_myCid};
    if (in.width != premeasureWidth_) {
        premeasureWidth_ = in.width;
        premeasured_ = 0;
    }
    if (premeasured_ < g_msgs.size() && !layout_.onlyAppended(g_msgs, in))
        measureConversation(g_msgs, in.conv, in.width);
    const ChatLayoutResult r = layout_.run(g_msgs, in);
    totalH_ = r.totalHeight;
    empty_ = r.rows == 0;
    if (hoverRow_ >= static_cast<int>(g_msgs.size())) hoverRow_ = -1;
    updateScrollBar();
    if (premeasured_ < g_msgs.size() && !premeasureTimer_.isActive()) premeasureTimer_.start();
}

void ChatView::premeasureSlice() {
    constexpr size_t kSlice = 300;  // a few milliseconds of measuring
    if (premeasureWidth_ != contentWidth()) premeasureTimer_.stop();
    premeasured_ =
        premeasureMessages(g_msgs, std::min(premeasured_, g_msgs.size()), kSlice, premeasureWidth_);
    if (premeasured_ >= g_msgs.size()) premeasureTimer_.stop();
}

void ChatView::updateScrollBar() {
    const int maxScroll = std::max(0, totalH_ - height());
    scroll_ = std::clamp(scroll_, 0, maxScroll);
    syncingBar_ = true;
    bar_->setRange(0, maxScroll);
    bar_->setPageStep(std::max(1, height()));
    bar_->setValue(scroll_);
    bar_->setEnabled(maxScroll > 0);
    syncingBar_ = false;
}

void ChatView::setScrollOffset(int offset) {
    scroll_ = offset;
    updateScrollBar();
    update();
}

void ChatView::scrollToBottom() {
    setScrollOffset(std::max(0, totalH_ - height()));
}

bool ChatView::atBottom() const {
    return scroll_ >= totalH_ - height() - sc(40);
}

void ChatView::invalidateRow(int index) {
    if (index < 0 || index >= static_cast<int>(g_msgs.size())) return;
    const Msg& m = *g_msgs[index];
    const int top = m.rowTop - scroll_ - sc(14);
    update(QRect(0, top, contentWidth(), m.rowTop + m.rowHeight - scroll_ - top));
}

void ChatView::resetHover() {
    hoverRow_ = -1;
}

void ChatView::setHoverRow(int row) {
    if (row == hoverRow_) return;
    const int old = hoverRow_;
    hoverRow_ = row;
    invalidateRow(old);
    invalidateRow(row);
}

void ChatView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ChatPaintState s{contentWidth(), height(), scroll_, hoverRow_, empty_, tickMs()};
    if (paintChat(p, g_msgs, s)) {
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

int ChatView::rowAt(int viewY) const {
    const int y = viewY + scroll_;
    for (size_t i = 0; i < g_msgs.size(); ++i) {
        const Msg& m = *g_msgs[i];
        if (m.rowHeight > 0 && m.rowTop - sc(11) <= y && y <= m.rowTop + m.rowHeight &&
            m.conv == g_currentConv)
            return static_cast<int>(i);
    }
    return -1;
}

bool ChatView::clickableAt(QPoint at) const {
    if (hoverRow_ < 0 || hoverRow_ >= static_cast<int>(g_msgs.size())) return false;
    const Msg& m = *g_msgs[hoverRow_];
    if (viewRect(m.menuRect, scroll_).contains(at)) return true;
    if (g_selectMode) return false;
    if (!m.quoteName.empty() && viewRect(m.quoteRect, scroll_).contains(at)) return true;
    const int top = m.rowTop - scroll_;
    if (m.cid != g_myCid && !m.cid.empty() &&
        QRect(chatSideMargin(false), top, chatAvatarSize(), chatAvatarSize()).contains(at))
        return true;
    const bool opens = m.kind == "photo" || m.kind == "file" || m.kind == "voice";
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
    const int row = rowAt(e->pos().y());
    if (row < 0) return;
    setHoverRow(row);
    runMessageMenu(g_msgs[row], e->globalPos(), window());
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
    setHoverRow(-1);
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
    if (hoverRow_ >= 0 && hoverRow_ < static_cast<int>(g_msgs.size())) {
        Msg* hovered = g_msgs[hoverRow_];
        if (viewRect(hovered->menuRect, scroll_).contains(at)) {
            runMessageMenu(hovered, global, window());
            return;
        }
    }
    const int margin = chatSideMargin(false);
    const int avatar = chatAvatarSize();
    for (Msg* m : g_msgs) {
        if (m->conv != g_currentConv || m->rowHeight == 0) continue;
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
            if (m->kind == "voice") {
                g_ui.playVoice(*m);
            } else if (m->kind == "photo") {
                if (!m->filePath.empty()) g_ui.openExternally(m->filePath);
            } else if (m->kind == "file") {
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
    for (Msg* m : g_msgs) {
        if (m->conv != g_currentConv || m->rowHeight == 0) continue;
        const int top = m->rowTop - scroll_;
        if (at.y() >= top && at.y() < top + m->rowHeight) {
            if (m->kind != "call") toggleSelected(m);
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
    scroll_ = std::max(0, m.rowTop - sc(30));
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
        if (v) v->setScrollOffset(0);
    };
    g_ui.chatAtBottom = [v] { return !v || v->atBottom(); };
    g_ui.resetChatHover = [v] {
        if (v) v->resetHover();
    };
}
