// Row geometry of the chat view, in content coordinates (y grows down from
// the top of the content; the view shows it from its scroll offset on).
#pragma once

#include <cstdint>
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
// get rowTop -10000 and take no space. Text sizes are measured once per
// message and box width and kept in the message.
ChatLayoutResult layoutMessages(const std::vector<Msg*>& msgs, const ChatLayoutInput& in);

// The same layout, remembering where it ended: when the only change since the
// last run is messages added at the end (same conversation, width, mode and
// fonts), the rows above keep their places and only the new ones are placed.
class ChatLayout {
  public:
    ChatLayoutResult run(const std::vector<Msg*>& msgs, const ChatLayoutInput& in);
    // The next run places every row again (a row's size may have changed).
    void invalidate() { seen_ = 0; }
    // Whether the next run would only place messages added at the end.
    bool onlyAppended(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) const;

  private:
    ChatLayoutInput last_;
    int epoch_ = 0;
    size_t seen_ = 0;  // messages placed by the last run
    const Msg* lastMsg_ = nullptr;
    uint64_t stamp_ = 0;
    int nextY_ = 0;
    int rows_ = 0;
};

// Measures the rows of `conv` that have no kept size for this width, spread
// over a few threads when there are many (the first opening of a long
// conversation); the layout then finds them measured.
void measureConversation(const std::vector<Msg*>& msgs, const std::string& conv, int width);

// Measures the texts of up to `count` messages from `from` on, as a layout at
// this width would, so that opening their conversation later finds them
// measured. Returns where it stopped.
size_t premeasureMessages(const std::vector<Msg*>& msgs, size_t from, size_t count, int width);

// The side margin, avatar size and gap between avatar and bubble, scaled.
int chatSideMargin(bool selectMode);
int chatAvatarSize();
// The width of the per-message menu pill: its dots with room on both sides.
int chatMenuPillWidth();
// The widest bubble for a view of this width.
int chatBubbleLimit(int width);
// The seconds a voice message lasts, from its text (0 when not a number).
int voiceSeconds(const std::string& text);
