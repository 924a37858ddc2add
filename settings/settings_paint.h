// What the settings dialog paints itself, tab by tab (the controls paint
// their own). `width` is the dialog's client width.
#pragma once

#include <QPainter>

void paintPersonalTab(QPainter& p, int width);
void paintDataTab(QPainter& p, int width);
