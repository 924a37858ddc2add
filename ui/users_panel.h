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

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    // The panel's own menu: the network diagnostics ("why can't I see them?").
    void contextMenuEvent(QContextMenuEvent*) override;

  private:
    void clickRow(int index);
    void syncScrollBar();
    QScrollBar* bar_;
    bool syncingBar_ = false;
};

extern UsersPanel* g_userList;
