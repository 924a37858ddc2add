/*
 * Runs checkCallTimeouts every 500 ms between start and stop, and supplies the call's time limits,
 * each read from the environment on first use and then fixed.
 */
#include "media/call_timer.h"

#include <QTimer>
#include <cstdlib>

#include "core/clock.h"
#include "media/call_control.h"

namespace {

// A QTimer fires on the thread that created it, so the first call must come from the window
// thread.
QTimer* timer() {
    static QTimer* t = [] {
        auto* q = new QTimer();
        q->setInterval(500);
        QObject::connect(q, &QTimer::timeout, [] { checkCallTimeouts(tickMs()); });
        return q;
    }();
    return t;
}

int64_t limitFromEnv(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    // Only a whole positive number counts: "250" is taken, while "5s", "0" and "-3" give the
    // fallback.
    return (end && *end == 0 && ms > 0) ? ms : fallback;
}

}  // namespace

void startCallTimer() {
    // start() on a running QTimer restarts its interval, so repeated calls would delay the next
    // check.
    if (!timer()->isActive()) timer()->start();
}

void stopCallTimer() {
    timer()->stop();
}

bool callTimerRunning() {
    return timer()->isActive();
}

int64_t callRingLimitMs() {
    static const int64_t ms = limitFromEnv("PARLORA_CALL_RING_MS", 30000);
    return ms;
}

int64_t callMediaLimitMs() {
    static const int64_t ms = limitFromEnv("PARLORA_CALL_MEDIA_MS", 5000);
    return ms;
}

int64_t callDeviceRetryMs() {
    static const int64_t ms = limitFromEnv("PARLORA_CALL_DEVICE_RETRY_MS", 4000);
    return ms;
}
