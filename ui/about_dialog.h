// The about dialog: the mark, name, version, description and the maker's notice.
#pragma once

#include <QDialog>

class QPainter;

class AboutDialog : public QDialog {
  public:
    explicit AboutDialog(QWidget* owner);

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void paintPage(QPainter& p, QSize page);
};

extern AboutDialog* g_aboutDlg;

// Brings the open dialog to the front, or opens it modally over `owner`;
// afterwards the owner is active again with the focus in the input box.
void showAboutDialog(QWidget* owner);
