#include "media/stop_tracker.h"

void StopTracker::begin() {
    std::lock_guard lock(mu_);
    ++running_;
}

void StopTracker::end() {
    std::lock_guard lock(mu_);
    if (--running_ == 0) cv_.notify_all();
}

void StopTracker::waitIdle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return running_ == 0; });
}
