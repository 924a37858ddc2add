// Counts the teardown workers of one kind of media stream still running, so
// a new stream (or a test) can wait for the old one's port to be free.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class StopTracker {
  public:
    // Runs `teardown` on a detached worker, counted until it returns. One per
    // stopped stream, and a new stream waits (waitIdle) for the last one's,
    // so they never pile up. Safe to abandon at exit: a teardown only joins
    // the stream's workers and lets its devices and socket go.
    void stopOnWorker(std::function<void()> teardown);
    void waitIdle();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int running_ = 0;
};
