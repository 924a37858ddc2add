// Counts the teardown workers of one kind of media stream still running, so
// a new stream (or a test) can wait for the old one's port to be free.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class StopTracker {
  public:
    // Runs `teardown` on a detached worker, counted until it returns.
    void stopOnWorker(std::function<void()> teardown);
    void waitIdle();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int running_ = 0;
};
