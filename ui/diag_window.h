// The network diagnostics window ("网络诊断"): the report of
// net/diagnostics.h as text, refreshed on request. One at a time.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class DiagWindow : public QWidget {
  public:
    explicit DiagWindow(QWidget* owner);
    // Starts a new report; the text says so until it arrives.
    void refresh();
    QString text() const;
    bool busy() const { return busy_; }

  private:
    QPlainTextEdit* view_;
    QPushButton* refreshButton_;
    bool busy_ = false;
};

extern DiagWindow* g_diagWindow;

// Opens the window (or brings the open one forward) and starts a report.
void showDiagWindow(QWidget* owner);
