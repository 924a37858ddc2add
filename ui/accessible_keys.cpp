/*
 * Maps keys to cursor moves, presses and the row menu, and draws the cursor's outline; it holds no
 * state, so the caller keeps the cursor row.
 */
#include "ui/accessible_keys.h"

#include <algorithm>

#include "ui/theme.h"

// With 10 rows, a page of 4 and no cursor yet (-1), Up gives 9, Down 0 and Page Down 3. From row
// 8, Page Down reaches 12 and is clamped to 9.
std::optional<int> steppedRow(int key, int current, int count, int page) {
    if (count <= 0) return std::nullopt;
    const int step = std::max(1, page);
    int next = 0;
    switch (key) {
        case Qt::Key_Up:
            next = current < 0 ? count - 1 : current - 1;
            break;
        case Qt::Key_Down:
            next = current + 1;
            break;
        case Qt::Key_PageUp:
            next = current < 0 ? count - 1 : current - step;
            break;
        case Qt::Key_PageDown:
            next = current + step;
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = count - 1;
            break;
        default:
            return std::nullopt;
    }
    return std::clamp(next, 0, count - 1);
}

bool pressesRow(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool opensRowMenu(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
}

void paintKeyCursor(QPainter& p, const QRect& row) {
    const int w = std::max(1, sc(2));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colours::brandGreen, w));
    p.setBrush(Qt::NoBrush);
    // The pen straddles the rectangle's edge, so the rectangle is pulled in to keep the outline
    // inside the row: by 1 pixel on each side at width 2.
    p.drawRect(row.adjusted(w / 2, w / 2, -(w + 1) / 2, -(w + 1) / 2));
    p.restore();
}
