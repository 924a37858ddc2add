// The settings dialog's owner-drawn buttons: a rounded rectangle (radius 6)
// with its label centred; "保存" and the chosen tab green, the reset red,
// the rest white.
#pragma once

#include <QAbstractButton>

class SettingsButton : public QAbstractButton {
  public:
    enum class Look { Plain, Green, Red };
    // Placed at a position and size in unscaled pixels.
    SettingsButton(QWidget* parent, int id, const QString& text, QRect unscaled, Look look);
    int controlId() const { return id_; }
    void setLook(Look look);
    Look look() const { return look_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int id_;
    Look look_;
};
