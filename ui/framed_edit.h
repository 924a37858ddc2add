// Edit boxes framed by hand. The style's frame is drawn with lines on the
// last pixel row and column, which a fractional device pixel ratio (1.25,
// 1.5) rounds off the widget: the right and bottom edges go missing. These
// frames are filled bands one pixel wide on every side, so they stay.
#pragma once

#include <QLineEdit>

class QPainter;

// The frame of an edit box of this size: grey, the brand green with the focus.
void paintEditFrame(QPainter& p, QSize size, bool focused);
inline constexpr int kEditFrameWidth = 1;

// Also shows the placeholder of a centred box while it has the focus.
class FramedLineEdit : public QLineEdit {
  public:
    explicit FramedLineEdit(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* e) override;
};
