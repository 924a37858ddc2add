// The settings dialog's owner-drawn buttons: a rounded rectangle (radius 6)
// with its label centred; "保存" and the chosen tab green, the reset red,
// the rest white.
#pragma once

#include <QAbstractButton>

class SettingsButton : public QAbstractButton {
  public:
    enum class Look { Plain, Green, Red };
    // Placed at a position and size in unscaled pixels.
    SettingsButton(QWidget* parent, const QString& text, QRect unscaled, Look look);
    void setLook(Look look);
    Look look() const { return look_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Look look_;
};
