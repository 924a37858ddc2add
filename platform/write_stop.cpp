#include "platform/write_stop.h"

#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_mu;
std::condition_variable g_idle;
int g_running = 0;
bool g_stopped = false;
}  // namespace

FileWriteScope::FileWriteScope() {
    std::lock_guard lock(g_mu);
    allowed_ = !g_stopped;
    if (allowed_) ++g_running;
}

FileWriteScope::~FileWriteScope() {
    if (!allowed_) return;
    std::lock_guard lock(g_mu);
    if (--g_running == 0) g_idle.notify_all();
}

void stopFileWrites() {
    std::unique_lock lock(g_mu);
    g_stopped = true;
    g_idle.wait(lock, [] { return g_running == 0; });
}

bool fileWritesStopped() {
    std::lock_guard lock(g_mu);
    return g_stopped;
}
