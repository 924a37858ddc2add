// Owner-drawn push buttons: every button of the main window, the entry gate
// and the call window paints itself through drawButton, in the style its
// window gives it.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>

#include "media/call_controls.h"
#include "ui/main_controls.h"

enum class ButtonStyle { Primary, Danger, Outlined, Round, Plain };
ButtonStyle buttonStyle(MainControl control);
ButtonStyle buttonStyle(CallControl control);
// The fill of a button of that style, darkened to 9/10 per channel when
// pressed and to 24/25 under the mouse (the round style shows hover in its circle).
QColor buttonFill(ButtonStyle style, bool pressed, bool hovered = false);
// Paints one button into `r`; the label is cut to 127 characters (7 for the
// round style) and centred on its ink.
void drawButton(QPainter& p, ButtonStyle style, const QRect& r, const QString& label, bool pressed,
                bool hovered = false);

class ParloraButton : public QAbstractButton {
  public:
    ParloraButton(QWidget* parent, ButtonStyle style, const QString& text);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ButtonStyle style_;
};

// A visible button at (0, 0), 10 x 10, until the parent's layout moves it.
ParloraButton* makeButton(QWidget* parent, ButtonStyle style, const QString& text);
