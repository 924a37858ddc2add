// Which camera frames a video stream sends: never two within the minimum gap,
// and the newest frame that waited goes out as soon as the gap has passed,
// instead of waiting for the next frame after it. A 15 fps camera thus gives
// one frame every 80 ms rather than every second frame.
#pragma once

#include <cstdint>

class FramePacer {
  public:
    // Times are in one unit of the caller's choice, the gap in the same unit.
    explicit FramePacer(int64_t minGap) : minGap_(minGap) {}

    // A frame came; it replaces any frame still waiting.
    void arrived() { waiting_ = true; }
    // The waiting frame is not to be sent (the camera went off).
    void drop() { waiting_ = false; }
    // True when a frame waits and the gap since the last one sent has
    // passed; the frame then counts as sent at `now`.
    bool takeDue(int64_t now);
    // How long the caller may wait for the next frame at `now` without
    // sending the waiting one late: `idle` when none waits.
    int64_t waitFor(int64_t now, int64_t idle) const;

  private:
    int64_t minGap_;
    int64_t lastSent_ = 0;
    bool sentAny_ = false;
    bool waiting_ = false;
};
