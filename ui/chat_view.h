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

    // Brings the rows of the shown conversation up to date: new messages at
    // the end are placed below; after any other change the rows around the
    // view are placed again, keeping the first row in view where it was (or,
    // near the end, the view's distance from the end). Only rows near the
    // view are ever placed; idle time looks through the rest of the store
    // for the conversation's messages. Text sizes are measured once per
    // bubble width and kept.
    void layoutChat();
    // Clamps the scroll offset and sets the scroll bar to match it.
    void updateScrollBar();
    void scrollToBottom();
    // True when the offset is within 40 pixels of the bottom.
    bool atBottom() const;
    // Forgets the hovered row (after messages were removed).
    void resetHover();
    // Outlines the message briefly after scrolling it into view.
    void jumpToQuoteOf(const Msg& quoting);
    // Scrolls a message of the shown conversation into view and outlines it briefly.
    void reveal(const Msg& m);
    // How far down from the view's top a bar over it covers the view (0:
    // none): revealed messages go below it, and the view scrolls that much
    // further up so that the first message can too.
    void setCoveredTop(int pixels);

    int scrollOffset() const { return scroll_; }
    // The content's top: 0 (rows not placed take an estimated height).
    int contentTop() const { return top_; }
    int totalHeight() const { return bottom_ - top_; }
    // The index in g_msgs of the hovered row, or -1.
    int hoverRow() const;
    // The width rows are laid out in: the view less its scroll bar.
    int contentWidth() const;
    void setScrollOffset(int offset);
    // True while idle time still looks through the store for the shown conversation.
    bool placingOlder() const { return placeTimer_.isActive(); }
    // The placed rows of the shown conversation as the store is now, oldest first.
    const std::deque<Msg*>& currentRows();
    // The keyboard's cursor row (arrows move it) as an index in currentRows(), or -1.
    int keyRow();
    // Where a placed row is painted, in the view's coordinates.
    QRect rowRect(const Msg& m) const;
    // What Enter does on row `index`: marks it in selection mode, opens a photo or
    // file, plays a voice message, goes to the message a text quotes, else opens
    // the message's menu.
    void activateRow(int index);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

  private:
    ChatLayoutInput layoutInput() const;
    // Lays out again when the store changed since (rows may have gone).
    void ensureCurrent();
    // The placed row under a view y, or null.
    Msg* rowAt(int viewY);
    // Repaints the band of one placed row.
    void invalidateRow(const Msg* m);
    // Whether a left click at this point would act (open, play, jump, switch).
    bool clickableAt(QPoint at) const;
    void setHoverRow(Msg* row);
    void clickOutsideSelection(QPoint at, QPoint global);
    void clickInSelection(QPoint at);
    // Opens a photo or file, or plays a voice message; false for other kinds.
    bool openContent(Msg& m);
    void setKeyRow(int index);
    // Places older rows until `pixels` more are covered or none is left.
    void placeAbove(int pixels);
    void openMenuOfKeyRow();
    void endFlash();
    // Looks through the store a slice of a few milliseconds at a time while
    // the program is idle; a short conversation is then placed whole.
    void scanSlice();
    // Shows content from `offset` on (the end with INT_MAX), placing the rows
    // around it and following their moves. The layout must be current.
    void showAt(int offset);
    // Takes the layout's extent (and its move of every row) into the view.
    void takeExtent();
    // Remembers the first row in view and where it stands in the view.
    void rememberAnchor();

    QScrollBar* bar_;
    QTimer flashTimer_;
    QTimer placeTimer_;
    ChatLayout layout_;
    std::string shownConv_;  // the conversation of the last layout
    int top_ = 0, bottom_ = 0;
    int scroll_ = 0;
    int coveredTop_ = 0;
    Msg* hovered_ = nullptr;
    // The first row in view at the last scroll; only compared with the store's
    // messages (it may have been removed since).
    const Msg* anchor_ = nullptr;
    int anchorOffset_ = 0;  // its rowTop less the scroll offset
    bool empty_ = true;     // the shown conversation has no message
    bool syncingBar_ = false;
    // The keyboard's cursor row by message id, so that it survives layouts.
    std::string keyMid_;
};

// The one chat view of the main window, or null before it exists.
extern ChatView* g_chat;

// Points the chat hooks of g_ui (repaintChat, layoutChat, scrollChatToBottom,
// chatAtBottom, resetChatHover, toastShown) at the view.
void installChatHooks(ChatView* view);
