/*
 * Decides how the buttons look and paints them. A control is first mapped to a style, and from
 * there on the style and the pressed and hovered flags settle fill, frame and label colour.
 * ParloraButton keeps its style for life and hands its live state to drawButton at each paint, so
 * nothing has to be refreshed by hand when the state changes.
 */
#include "ui/buttons.h"

#include "ui/theme.h"

ButtonStyle buttonStyle(MainControl control) {
    switch (control) {
        case MainControl::Send:
        case MainControl::SelectForward:
            return ButtonStyle::Primary;
        case MainControl::SelectDelete:
            return ButtonStyle::Danger;
        case MainControl::File:
        case MainControl::Photo:
        case MainControl::CancelAll:
        case MainControl::ManageGroup:
        case MainControl::Voice:
        case MainControl::Call:
        case MainControl::VideoCall:
            return ButtonStyle::Outlined;
        case MainControl::Settings:
            return ButtonStyle::Round;
        // A control not listed above, including one added later, becomes Plain: a white fill with
        // no frame.
        default:
            return ButtonStyle::Plain;
    }
}

ButtonStyle buttonStyle(CallControl control) {
    switch (control) {
        case CallControl::Accept:
            return ButtonStyle::Primary;
        case CallControl::Reject:
        case CallControl::Hangup:
            return ButtonStyle::Danger;
        default:
            return ButtonStyle::Outlined;
    }
}

QColor buttonFill(ButtonStyle style, bool pressed, bool hovered) {
    QColor c = style == ButtonStyle::Primary  ? colours::brandGreen
               : style == ButtonStyle::Danger ? colours::danger
               : style == ButtonStyle::Round  ? colours::deepGreen
                                              : colours::white;
    // Pressed is tested first, so it wins while the mouse is also over the button. The division
    // drops fractions: a white channel of 255 becomes 229 when pressed and 244 when hovered.
    if (pressed) return QColor(c.red() * 9 / 10, c.green() * 9 / 10, c.blue() * 9 / 10);
    // Hovering is a lighter step towards pressed: a hint, not a change of colour.
    if (hovered && style != ButtonStyle::Round)
        return QColor(c.red() * 24 / 25, c.green() * 24 / 25, c.blue() * 24 / 25);
    return c;
}

void drawButton(QPainter& p, ButtonStyle style, const QRect& r, const QString& label, bool pressed,
                bool hovered) {
    const QColor fill = buttonFill(style, pressed, hovered);
    if (style == ButtonStyle::Round) {
        // The profile header's own green stays under the circle, pressed or not.
        fillRectC(p, r, colours::deepGreen);
        // The circle is a little smaller than the shorter side, which leaves room for its outline.
        // With sc(2) equal to 2, a 40 by 30 button gets a circle 28 wide, 6 from the left and 1
        // from the top.
        const int d = std::min(r.width(), r.height()) - sc(2);
        const QRectF circle(r.left() + (r.width() - d) / 2.0, r.top() + (r.height() - d) / 2.0, d,
                            d);
        p.save();
        p.setPen(QPen(QColor(255, 255, 255, 0x8C), 1.2));
        p.setBrush(QColor(255, 255, 255, pressed ? 0x5A : hovered ? 0x44 : 0x30));
        p.drawEllipse(circle);
        p.restore();
        drawLabelC(p, label.left(7), r, g_fontBold, colours::white);
        return;
    }
    fillRoundRect(p, r, sc(6), fill);
    if (style == ButtonStyle::Outlined) fillFrame(p, QRectF(r), colours::outline);
    // White text is kept for the two coloured fills; on the white fill of Outlined and Plain it
    // would not be seen.
    const bool onColour = style == ButtonStyle::Primary || style == ButtonStyle::Danger;
    drawLabelC(p, label.left(127), r, g_font, onColour ? colours::white : colours::textSecondary);
}

ParloraButton::ParloraButton(QWidget* parent, ButtonStyle style, const QString& text)
    : QAbstractButton(parent), style_(style) {
    setText(text);
    setFont(g_font);
    setCursor(Qt::ArrowCursor);
    // With this attribute Qt repaints the button when the mouse enters or leaves, which the hover
    // shade read in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    // Reachable with Tab, but a click leaves the focus where the user types.
    setFocusPolicy(Qt::TabFocus);
}

void ParloraButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    drawButton(p, style_, rect(), text(), isDown(), underMouse());
}

// The parent owns the button and deletes it. The explicit show matters when the parent is already
// visible, because Qt leaves a child added then hidden.
ParloraButton* makeButton(QWidget* parent, ButtonStyle style, const QString& text) {
    auto* b = new ParloraButton(parent, style, text);
    b->setGeometry(0, 0, 10, 10);
    b->show();
    return b;
}
