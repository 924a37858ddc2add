// Toasts over a window other than the main one: while a dialog has the
// focus, the chat view's toast is hidden behind it.
#pragma once

#include <QString>

class QPainter;
class QWidget;

// The toast's pill: centred on a view `width` wide, its bottom edge at `bottom`.
void paintToastPill(QPainter& p, const QString& text, int width, int bottom);
// Shows `text` over the bottom of `window` for the toast's time; a newer one replaces it.
void showToastOver(QWidget* window, const QString& text);
// The window a toast shown now must be seen over: the modal or active window
// when that is not the main window, else null.
QWidget* toastWindowBesidesMain(const QWidget* mainWindow);
