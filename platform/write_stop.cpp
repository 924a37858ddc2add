#include "platform/write_stop.h"

#include <condition_variable>
#include <mutex>

namespace {
struct WriteStop {
    std::mutex mu;
    std::condition_variable idle;
    int running = 0;
    bool stopped = false;
};
// Never destroyed: the history writer and file receivers are threads that can
// still be finishing a write while the process runs its exit handlers.
WriteStop& state() {
    static WriteStop* s = new WriteStop;
    return *s;
}
}  // namespace

FileWriteScope::FileWriteScope() {
    WriteStop& s = state();
    std::lock_guard lock(s.mu);
    allowed_ = !s.stopped;
    if (allowed_) ++s.running;
}

FileWriteScope::~FileWriteScope() {
    if (!allowed_) return;
    WriteStop& s = state();
    std::lock_guard lock(s.mu);
    if (--s.running == 0) s.idle.notify_all();
}

void stopFileWrites() {
    WriteStop& s = state();
    std::unique_lock lock(s.mu);
    s.stopped = true;
    s.idle.wait(lock, [&s] { return s.running == 0; });
}

bool fileWritesStopped() {
    WriteStop& s = state();
    std::lock_guard lock(s.mu);
    return s.stopped;
}
