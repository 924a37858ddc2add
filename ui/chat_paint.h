// Painting of the chat view: only the rows that meet the view, then the hover
// menu button and the toast.
#pragma once

#include <QPainter>
#include <QString>
#include <deque>
#include <string>

#include "core/entities.h"

struct ChatPaintState {
    int width = 0;   // content width
    int height = 0;  // view height
    int scroll = 0;
    const Msg* hovered = nullptr;
    bool empty = false;  // the shown conversation has no message
    int64_t now = 0;     // tick, for the flash and the toast
};

// Returns true when a painted photo's preview size changed, so the rows must
// be laid out again.
// `rows` are the laid-out rows of the shown conversation; [first, last) of
// them meet the view.
bool paintChat(QPainter& p, const std::deque<Msg*>& rows, size_t first, size_t last,
               const ChatPaintState& s);

// The line a conversation without messages shows.
std::string emptyChatText(const std::string& conv);
// The label of a file card's tile: up to four characters after the last dot,
// upper-cased, or "FILE".
QString fileBadge(const std::string& fileName);
QString voiceLabel(const std::string& secondsText, bool playing = false);
// A layout rectangle as a widget rectangle, moved up by the scroll offset.
QRect viewRect(const Rect& r, int scroll);
