// The list of conversations in the left panel.
#pragma once

#include <QWidget>
#include <string>

class QScrollBar;
struct UsersRow;

class UsersPanel : public QWidget {
  public:
    explicit UsersPanel(QWidget* parent);
    // The width rows are painted in: the panel less its scroll bar.
    int contentWidth() const;
    // Rebuilds the shown lists and repaints.
    void refresh();
    int hoverRow() const { return hoverRow_; }
    // The keyboard's cursor row (arrows move it, Enter opens it), or -1.
    int keyRow() const { return keyRow_; }
    // Where a row is painted, in the panel's coordinates.
    QRect rowRect(int index) const;
    // What a left click on the row does: opens its conversation or joins the found group.
    void clickRow(int index);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    // A row's conversation menu and the network diagnostics ("why can't I see them?").
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

  private:
    int rowAt(int y) const;
    void setHoverRow(int index);
    void setKeyRow(int index);
    void syncScrollBar();
    QScrollBar* bar_;
    bool syncingBar_ = false;
    int hoverRow_ = -1;
    int keyRow_ = -1;
};

// The conversation a row opens; empty for found groups.
std::string rowConversation(const UsersRow& row);

extern UsersPanel* g_userList;
