// A person's picture, or a green tile with the first letter of the name.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <string>

#include "ui/theme.h"

// The picture kept for the cid (media/avatar.h) clipped to a rounded square; else
// the letter tile, filled with `tile` (deep green unless it would vanish into
// what is around it).
void drawAvatar(QPainter& p, const std::string& cid, const std::string& name, const QRect& r,
                const QColor& tile = colours::deepGreen);
// The letter a tile shows: the name's first character, "?" for an empty name.
QString avatarLetter(const std::string& name);
