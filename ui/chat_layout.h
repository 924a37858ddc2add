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

// The layout of the shown conversation as the view keeps it. Only a window
// of rows around what the view shows is placed; the rows before and after it
// stand for an estimated height each (the mean advance of the rows placed so
// far), so the content covers the whole conversation without measuring it.
// Whenever the estimate or the window changes, the placed rows move to the
// estimated place of the window (takeShift tells by how much), so that a view
// that follows them shows the same rows. The store is looked at from the
// newest message backwards, only as far as needed or in idle slices (scan);
// the part not looked at yet is estimated by the conversation's share of the
// part looked at. Messages of other conversations are never touched.
class ChatLayout {
  public:
    using Clock = std::chrono::steady_clock;

    // Brings the layout up to date with the store. When the only change since
    // the last run is messages added at the end (same conversation, width,
    // mode and fonts), they are placed below if the window reaches the end;
    // otherwise the layout starts over with the window at the newest message,
    // placing rows upward until they cover `fill` pixels, the conversation
    // has no older message or `until` has come.
    ChatLayoutResult run(const std::vector<Msg*>& msgs, const ChatLayoutInput& in,
                         int fill = INT_MAX, Clock::time_point until = Clock::time_point::max());
    // Places older rows above the window until `pixels` more are covered,
    // none is left or `until` has come. The store must be as the last run saw it.
    void placeOlder(const std::vector<Msg*>& msgs, int pixels,
                    Clock::time_point until = Clock::time_point::max());
    // Makes the placed rows cover content y from `y0 - margin` to
    // `y1 + margin`; a window of more than a few hundred rows drops those more
    // than two margins away. When the band is beyond the window, the window
    // starts over there: at the row at the same share of the conversation as
    // y0 of the content, placed where the estimate puts it.
    void cover(const std::vector<Msg*>& msgs, int y0, int y1, int margin);
    // Places `m` (at its estimated place unless it is placed already) and the
    // rows `pixels` above and below it; false when it is not a message of the
    // shown conversation in the store.
    bool placeAround(const std::vector<Msg*>& msgs, const Msg* m, int pixels);
    // Looks at older stored messages until none is left or `until` has come.
    void scan(const std::vector<Msg*>& msgs, Clock::time_point until);
    // Places every row of the conversation (for a short one, whose extent is
    // then exact). The store must be looked at whole.
    void placeAll(const std::vector<Msg*>& msgs);
    // The next run starts over (a row's size may have changed).
    void invalidate() { stale_ = true; }
    // Whether the next run would only place messages added at the end.
    bool onlyAppended(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) const;
    // Whether the placed rows are those of the store as it is now.
    bool current(const std::vector<Msg*>& msgs, const ChatLayoutInput& in) const {
        return onlyAppended(msgs, in) && seen_ == msgs.size();
    }
    // True once every stored message has been looked at.
    bool complete() const { return scanFrom_ == 0; }
    // How many stored messages older than the looked-at ones are left.
    size_t unscanned() const { return scanFrom_; }
    // The shown conversation's messages found so far.
    size_t found() const { return conv_.size(); }
    // How far every placed row moved down since the last call.
    int takeShift() { return std::exchange(shift_, 0); }

    // The content's extent: [top, bottom), top always 0.
    int top() const { return 0; }
    int bottom() const;
    // The placed rows, oldest first (rowTop ascending): consecutive messages
    // of the conversation.
    const std::deque<Msg*>& rows() const { return rows_; }
    // The placed rows [first, last) that meet content y from `y0` to `y1`.
    std::pair<size_t, size_t> rowsBetween(int y0, int y1) const;

  private:
    // Whether the store is the one looked at, with messages added at the end.
    bool storeOnlyGrew(const std::vector<Msg*>& msgs) const;
    void startOver(const std::vector<Msg*>& msgs, const ChatLayoutInput& in);
    void placeAppended(const std::vector<Msg*>& msgs);
    // Looks at older stored messages until `wanted` more of the conversation
    // are found, none is left or `until` has come.
    void scanOlder(const std::vector<Msg*>& msgs, size_t wanted, Clock::time_point until);
    void placeAbove(const std::vector<Msg*>& msgs, int goal, Clock::time_point until);
    void placeBelow(const std::vector<Msg*>& msgs, int goal);
    void dropOutside(int y0, int y1);
    // Empties the window; its next row is the conversation's `ord`-th, at y.
    void restartAt(size_t ord, int y);
    // Where the estimate puts the conversation's `ord`-th row (the store
    // looked at whole).
    int estimatedTop(size_t ord) const;
    // Moves the window to where the estimate puts it.
    void settle();
    double estimate() const;
    // Rows of the conversation before the window (estimated for the part of
    // the store not looked at yet).
    double rowsAbove() const;
    size_t endOrd() const { return firstOrd_ + rows_.size(); }

    ChatLayoutInput last_;
    int epoch_ = 0;
    std::deque<Msg*> rows_;
    // Store indices of the conversation's messages from scanFrom_ on, ascending.
    std::deque<uint32_t> conv_;
    size_t firstOrd_ = 0;  // rows_ start at conv_[firstOrd_]
    size_t seen_ = 0;      // store entries the layout has accounted for
    size_t scanFrom_ = 0;  // entries before this one are not looked at yet
    const Msg* lastMsg_ = nullptr;
    uint64_t stamp_ = 0;
    int top_ = 0;    // rowTop of the oldest placed row
    int nextY_ = 0;  // where a row after the newest placed goes
    int shift_ = 0;
    int64_t placedAdvance_ = 0;  // summed advance of the rows placed, for the estimate
    int64_t placedCount_ = 0;
    bool stale_ = false;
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
