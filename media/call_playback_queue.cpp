/*
 * Hands received sound blocks from the receiver to the speaker; push and pop share the deque under
 * one mutex, and pop alone measures and trims the backlog.
 */
#include "media/call_playback_queue.h"

#include <algorithm>
#include <chrono>

void PlaybackQueue::push(const char* data, size_t n) {
    std::lock_guard lock(mu_);
    if (blocks_.size() >= kPlaybackBlocks) blocks_.pop_front();
    blocks_.emplace_back(data, n);
    cv_.notify_one();
}

bool PlaybackQueue::pop(std::string& out) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(50),
                 [this] { return closed_ || !blocks_.empty(); });
    // Blocks still queued at close are not played.
    if (closed_) return false;
    if (blocks_.empty()) {
        fewest_ = 0;  // the speaker caught up
        return false;
    }
    out = std::move(blocks_.front());
    blocks_.pop_front();
    trim();
    return true;
}

void PlaybackQueue::trim() {
    const int64_t now = now_();
    if (windowStart_ < 0) windowStart_ = now;
    fewest_ = std::min(fewest_, blocks_.size());
    if (now - windowStart_ < kPlaybackTrimMs) return;
    // A window in which at least 5 blocks waited after each pop loses its 3 oldest, which leaves 2
    // of those 5. The queue is never shorter than fewest_ here, so the range stays inside the
    // deque.
    if (fewest_ > kPlaybackKeep)
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<long>(fewest_ - kPlaybackKeep));
    windowStart_ = now;
    fewest_ = std::numeric_limits<size_t>::max();
}

void PlaybackQueue::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
}
