// Keeping windows inside the part of the screen the desktop leaves free (the
// work area: panels and docks excluded), also at large UI scales, where the
// scaled sizes can exceed a small screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <functional>

class QPainter;
class QWidget;

// The work area of the screen a window opens on: the one under `near`'s
// centre when given and shown, else the cursor's, else the primary screen's.
QRect workAreaNear(const QWidget* near);
// What the window manager adds around `w`: its real frame once mapped, else
// a typical title bar and border.
QMargins decorationOf(const QWidget* w);
// The largest client size whose frame fits `area`.
QSize clientRoomIn(const QRect& area, const QMargins& decoration);
// The client rectangle moved (and, where larger, shrunk) so that its frame
// lies inside `area`.
QRect fitClientRect(const QRect& client, const QMargins& decoration, const QRect& area);
// A client rectangle of `size` whose frame is centred on `over`, then fitted into `area`.
QRect clientCentredOn(const QSize& size, const QMargins& decoration, const QRect& over,
                      const QRect& area);

// On every show: caps the minimum size at the work area, shrinks a larger
// window and moves its frame inside; with `over`, the window opens centred
// on that window's frame (when it is shown). Also corrects the place once the
// window manager has framed the window.
void keepInWorkArea(QWidget* window, const QWidget* over = nullptr);
// For windows with a fixed layout: where the fixed size does not fit the
// work area, the children move onto a page of that size that scrolls inside
// the window, and the page is painted by `paint` (the window's own painting,
// given the page's painter and size). Includes keepInWorkArea.
using PagePaint = std::function<void(QPainter& p, QSize page)>;
void scrollWhenTooLarge(QWidget* window, const QWidget* over, PagePaint paint);
// The page of a window scrollWhenTooLarge reshaped, or the window itself.
QWidget* pageOf(QWidget* window);
