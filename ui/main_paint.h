// The main window's own surface: profile header, counts, conversation
// header, announcement, quote bar, transfer rows and compose area.
#pragma once

#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

#include "ui/main_layout.h"

// Written by painting, read by the click handler.
extern QRect g_profileAvatarRect;
extern QRect g_announceRect;

void paintMain(QPainter& p, QSize client, const MainLayout& m);
// Columns of the transfer area for n entries: 1, 2, then 3.
int transferColumns(int n);
// A transfer row's caption for a box this wide: the label, cut with an
// ellipsis where needed, then the percentage, which always shows whole.
QString transferCaption(const std::string& label, int percent, int width);
