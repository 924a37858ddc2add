/*
 * Tells when a waiting frame may go, counted from the last one sent; the first may go at once.
 */
#include "media/video_pacer.h"

#include <algorithm>

bool FramePacer::takeDue(int64_t now) {
    if (!waiting_ || (sentAny_ && now - lastSent_ < minGap_)) return false;
    waiting_ = false;
    sentAny_ = true;
    lastSent_ = now;
    return true;
}

int64_t FramePacer::waitFor(int64_t now, int64_t idle) const {
    if (!waiting_) return idle;
    if (!sentAny_) return 0;
    // Sent at 100 with a gap of 80, the wait at 150 is 30, capped by idle; from 180 on it is 0.
    return std::clamp<int64_t>(lastSent_ + minGap_ - now, 0, idle);
}
