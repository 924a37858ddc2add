// Owner-drawn push buttons: every button of the main window, the entry gate
// and the call window paints itself through drawButton, styled by its id.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>

enum class ButtonStyle { Primary, Danger, Outlined, Round, Plain };
ButtonStyle buttonStyle(int id);
// The fill of a button of that style, darkened to 9/10 per channel when
// pressed and to 24/25 under the mouse (the round style shows hover in its circle).
QColor buttonFill(ButtonStyle style, bool pressed, bool hovered = false);
// Paints one button into `r`; the label is cut to 127 characters (7 for the
// round style) and centred on its ink.
void drawButton(QPainter& p, int id, const QRect& r, const QString& label, bool pressed,
                bool hovered = false);

class ParloraButton : public QAbstractButton {
  public:
    ParloraButton(QWidget* parent, int id, const QString& text);
    int controlId() const { return id_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int id_;
};

// A visible button at (0, 0), 10 x 10, until the parent's layout moves it.
ParloraButton* makeButton(QWidget* parent, int id, const QString& text);
// The same at a position and size in unscaled pixels.
ParloraButton* dlgButton(QWidget* parent, int id, const QString& text, int x, int y, int w, int h);
