// Row geometry of the chat view, in content coordinates (y grows down from
// the top of the content; the view shows it from its scroll offset on).
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

struct ChatLayoutInput {
    int width = 0;       // the view's content width
    int viewHeight = 0;  // the view's height
    bool selectMode = false;
    std::string conv;  // the conversation shown
    std::string ownCid;
};

struct ChatLayoutResult {
    int totalHeight = 0;  // the view height when no row was placed
    int rows = 0;         // messages of the shown conversation
};

// Writes the layout fields of every message; messages of other conversations
// get rowTop -10000 and take no space.
ChatLayoutResult layoutMessages(const std::vector<Msg*>& msgs, const ChatLayoutInput& in);

// The side margin, avatar size and gap between avatar and bubble, scaled.
int chatSideMargin(bool selectMode);
int chatAvatarSize();
// The widest bubble for a view of this width.
int chatBubbleLimit(int width);
// The seconds a voice message lasts, from its text (0 when not a number).
int voiceSeconds(const std::string& text);
