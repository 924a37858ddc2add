#include "media/stop_tracker.h"

#include <thread>

void StopTracker::stopOnWorker(std::function<void()> teardown) {
    {
        std::lock_guard lock(mu_);
        ++running_;
    }
    std::thread([this, teardown = std::move(teardown)]() mutable {
        teardown();
        teardown = nullptr;  // what it held is gone before the stop counts as done
        std::lock_guard lock(mu_);
        if (--running_ == 0) cv_.notify_all();
    }).detach();
}

void StopTracker::waitIdle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return running_ == 0; });
}
