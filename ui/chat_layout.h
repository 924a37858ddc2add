// Row geometry of the chat view, in content coordinates (y grows down from
// the top of the content; the view shows it from its scroll offset on).
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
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

// The layout of the shown conversation as the view keeps it, placed from the
// newest row upward so that a long history shows its end without measuring
// the rest. Rows placed before the oldest one is reached stand above y 0
// (negative); once it is reached every row moves down so that the content
// starts at 0, exactly where layoutMessages places it. Messages of other
// conversations are never touched.
class ChatLayout {
  public:
    using Clock = std::chrono::steady_clock;

    // Brings the layout up to date with the store. When the only change since
    // the last run is messages added at the end (same conversation, width,
    // mode and fonts), they are placed below; otherwise the layout starts
    // over from the newest message, placing rows upward until they cover
    // `fill` pixels, the store has no older message or `until` has come.
    ChatLayoutResult run(const std::vector<Msg*>& msgs, const ChatLayoutInput& in,
                         int fill = INT_MAX, Clock::time_point until = Clock::time_point::max());
    // Places older rows above until `pixels` more are covered, none is left
    // or `until` has come. The store must be as the last run saw it.
    void placeOlder(const std::vector<Msg*>& msgs, int pixels, Clock::time_point until);
    // Places older rows until `m` is placed; false when it is not a message
    // of the shown conversation in the store.
    bool placeThrough(const std::vector<Msg*>& msgs, const Msg* m);
    // The next run starts over (a row's size may have changed).
    void invalidate() { seen_ = 0; }
    // Whether the next run would only place messages added at the end.
    bool onlyAppended(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) const;
    // Whether the placed rows are those of the store as it is now.
    bool current(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) const {
        return onlyAppended(msgs, in) && seen_ == msgs.size();
    }
    // True once the oldest message of the conversation has been placed.
    bool complete() const { return scanFrom_ == 0; }
    // How many stored messages older than the placed rows are not looked at yet.
    size_t unscanned() const { return scanFrom_; }
    // How far every placed row moved down since the last call (the move that
    // brings the content's top to 0).
    int takeShift() { return std::exchange(shift_, 0); }

    // The content's extent: [top, bottom), top 0 once complete.
    int top() const;
    int bottom() const;
    // The placed rows, oldest first (rowTop ascending).
    const std::deque<Msg*>& rows() const { return rows_; }
    // The placed rows [first, last) that meet content y from `y0` to `y1`.
    std::pair<size_t, size_t> rowsBetween(int y0, int y1) const;

  private:
    void startOver(const ChatLayoutInput& in, size_t storeSize);
    void placeAppended(const std::vector<Msg*>& msgs);
    // Places rows from the newest unplaced one down to store index `stopAt`
    // while the top is below `goal` and `until` has not come.
    void placeOlderDownTo(const std::vector<Msg*>& msgs, size_t stopAt, int goal,
                          Clock::time_point until);
    void moveToFinalPlace();

    ChatLayoutInput last_;
    int epoch_ = 0;
    std::deque<Msg*> rows_;
    size_t seen_ = 0;      // store entries the layout has accounted for
    size_t scanFrom_ = 0;  // entries before this one are not looked at yet
    const Msg* lastMsg_ = nullptr;
    uint64_t stamp_ = 0;
    int top_ = 0;    // rowTop of the oldest placed row
    int nextY_ = 0;  // where a row added at the end goes
    int shift_ = 0;
};

// The side margin, avatar size and gap between avatar and bubble, scaled.
int chatSideMargin(bool selectMode);
int chatAvatarSize();
// The width of the per-message menu pill: its dots with room on both sides.
int chatMenuPillWidth();
// The widest bubble for a view of this width.
int chatBubbleLimit(int width);
// The seconds a voice message lasts, from its text (0 when not a number).
int voiceSeconds(const std::string& text);
