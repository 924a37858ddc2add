// The floating window shown while the voice button is held: a microphone,
// the microphone's input level, the seconds since the press and "松开发送".
#pragma once

#include <QTimer>
#include <QWidget>

class RecordOverlay : public QWidget {
  public:
    // 200 x 200 (scaled), centred on `over`, topmost, shown without taking the focus.
    explicit RecordOverlay(QWidget* over);
    // The level picture for an input level of 0 to 100: five bars, the
    // middle one tallest, all at their lowest in silence.
    static QString levelPicture(int level);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int64_t start_;
    QTimer timer_;
};
