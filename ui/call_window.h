// The call window: a small topmost window beside the main window while a
// call rings or runs, with the peer, the status or running time, the video
// pictures and the call's buttons.
#pragma once

#include <QTimer>
#include <QWidget>
#include <map>

#include "media/call_controls.h"

class ParloraButton;

class CallWindow : public QWidget {
  public:
    explicit CallWindow(bool video);
    // Button visibility, texts and places from the call state, then a repaint.
    void updateFromState();
    ParloraButton* button(CallControl id) const;
    bool video() const { return video_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;

  private:
    void paintVoice(QPainter& p);
    void paintVideo(QPainter& p);
    void clicked(CallControl id);
    bool video_;
    std::map<CallControl, ParloraButton*> buttons_;
};

extern CallWindow* g_callWnd;

// Fills the call logic's window hooks with this window (the desktop program).
void installCallWindow();
