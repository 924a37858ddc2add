#include "media/call_timer.h"

#include <QTimer>

#include "core/clock.h"
#include "media/call_control.h"

namespace {

QTimer* timer() {
    static QTimer* t = [] {
        auto* q = new QTimer();
        q->setInterval(500);
        QObject::connect(q, &QTimer::timeout, [] { checkCallTimeouts(tickMs()); });
        return q;
    }();
    return t;
}

}  // namespace

void startCallTimer() {
    if (!timer()->isActive()) timer()->start();
}

void stopCallTimer() { timer()->stop(); }

bool callTimerRunning() { return timer()->isActive(); }
