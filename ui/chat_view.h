// The chat view: the rows of the current conversation, painted by hand, with
// hover, clicks, the per-message menu, quote jumps, selection and the toast.
#pragma once

#include <QTimer>
#include <QWidget>
#include <string>

#include "ui/chat_layout.h"

class QScrollBar;
struct Msg;

class ChatView : public QWidget {
  public:
    explicit ChatView(QWidget* parent);
    ~ChatView() override;

    // Lays out every stored message for the current width (text sizes are
    // measured once per bubble width and kept), then updates the scroll bar.
    void layoutChat();
    // Clamps the scroll offset and sets the scroll bar to match it.
    void updateScrollBar();
    void scrollToBottom();
    // True when the offset is within 40 pixels of the bottom.
    bool atBottom() const;
    // Repaints the band of one row of g_msgs; other indexes do nothing.
    void invalidateRow(int index);
    // Forgets the hovered row (after messages were removed).
    void resetHover();
    // Outlines the message briefly after scrolling it into view.
    void jumpToQuoteOf(const Msg& quoting);
    // Scrolls a message of the shown conversation into view and outlines it briefly.
    void reveal(const Msg& m);

    int scrollOffset() const { return scroll_; }
    int totalHeight() const { return totalH_; }
    int hoverRow() const { return hoverRow_; }
    // The width rows are laid out in: the view less its scroll bar.
    int contentWidth() const;
    void setScrollOffset(int offset);
    // True while other conversations' texts are still being measured in idle time.
    bool premeasuring() const { return premeasureTimer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

  private:
    // The stored index of the row under a view y, or -1.
    int rowAt(int viewY) const;
    // Whether a left click at this point would act (open, play, jump, switch).
    bool clickableAt(QPoint at) const;
    void setHoverRow(int row);
    void clickOutsideSelection(QPoint at, QPoint global);
    void clickInSelection(QPoint at);
    void endFlash();
    // Measures other conversations' texts a slice at a time while the
    // program is idle, so that opening a long one needs no measuring.
    void premeasureSlice();

    QScrollBar* bar_;
    QTimer flashTimer_;
    QTimer premeasureTimer_;
    ChatLayout layout_;
    size_t premeasured_ = 0;  // messages measured for premeasureWidth_
    int premeasureWidth_ = -1;
    int totalH_ = 0;
    int scroll_ = 0;
    int hoverRow_ = -1;
    bool empty_ = true;  // the shown conversation has no message
    bool syncingBar_ = false;
};

// The one chat view of the main window, or null before it exists.
extern ChatView* g_chat;

// Points the chat hooks of g_ui (repaintChat, layoutChat, scrollChatToBottom,
// chatAtBottom, resetChatHover) at the view.
void installChatHooks(ChatView* view);
