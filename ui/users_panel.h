// The list of conversations in the left panel.
#pragma once

#include <QWidget>

class QScrollBar;

class UsersPanel : public QWidget {
  public:
    explicit UsersPanel(QWidget* parent);
    // The width rows are painted in: the panel less its scroll bar.
    int contentWidth() const;
    // Rebuilds the shown lists and repaints.
    void refresh();
    int hoverRow() const { return hoverRow_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    // A row's conversation menu and the network diagnostics ("why can't I see them?").
    void contextMenuEvent(QContextMenuEvent*) override;

  private:
    int rowAt(int y) const;
    void setHoverRow(int index);
    void clickRow(int index);
    void syncScrollBar();
    QScrollBar* bar_;
    bool syncingBar_ = false;
    int hoverRow_ = -1;
};

extern UsersPanel* g_userList;
