// The floating window shown while the voice button is held: a microphone,
// a moving level, the seconds since the press and "松开发送".
#pragma once

#include <QTimer>
#include <QWidget>

class RecordOverlay : public QWidget {
  public:
    // 200 x 200 (scaled), centred on `over`, topmost, shown without taking the focus.
    explicit RecordOverlay(QWidget* over);
    // Which of the four level pictures shows at `tickMs`.
    static int levelFrame(int64_t tickMs);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int64_t start_;
    QTimer timer_;
};
