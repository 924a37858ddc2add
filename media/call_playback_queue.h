// The blocks a call has received and not yet handed to the speaker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

#include "core/clock.h"

inline constexpr size_t kPlaybackBlocks = 8;  // 160 ms at most
// A queue that never falls below this many blocks behind the one being played
// for a whole kPlaybackTrimMs is cut back to it.
inline constexpr size_t kPlaybackKeep = 2;
inline constexpr int64_t kPlaybackTrimMs = 500;

// Full, it drops the oldest block: the newest sound matters most, and the
// receiver never waits for the speaker. Blocks that pile up while the speaker
// stalls (a sound server waking up, a sender whose clock runs a little fast)
// would stay for the rest of the call and add their length to every word, so
// a backlog that stands for a while loses its oldest blocks. A burst that
// drains on its own is left alone: it absorbs the network's jitter.
class PlaybackQueue {
  public:
    explicit PlaybackQueue(std::function<int64_t()> now = tickMs) : now_(std::move(now)) {}

    void push(const char* data, size_t n);
    // Waits up to 50 ms for a block; false when there was none or it was closed.
    bool pop(std::string& out);
    void close();

  private:
    // Under mu_: notes how many blocks wait after a pop and cuts a standing backlog.
    void trim();

    std::function<int64_t()> now_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> blocks_;
    bool closed_ = false;
    int64_t windowStart_ = -1;
    size_t fewest_ = std::numeric_limits<size_t>::max();  // blocks waiting, fewest this window
};
