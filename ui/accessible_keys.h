// Keyboard use of the painted lists (users list, chat view): the arrow,
// page and Home/End keys move a cursor row, which is outlined while the
// list has the focus.
#pragma once

#include <QPainter>
#include <QRect>
#include <optional>

// The row a key moves the cursor to in a list of `count` rows with `page`
// rows to a screen, from `current` (-1: none yet); nullopt for a key that
// does not move it. The cursor stops at either end.
std::optional<int> steppedRow(int key, int current, int count, int page);
// Whether a key acts on the focused row or tile: Enter, Return or Space.
bool pressesRow(int key);
// Whether a key opens the focused row's menu: Shift+F10. The menu key is not
// one: the platform turns it into a keyboard context menu event of its own.
bool opensRowMenu(int key, Qt::KeyboardModifiers modifiers);
// The outline of the cursor row.
void paintKeyCursor(QPainter& p, const QRect& row);
