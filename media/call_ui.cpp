#include "media/call_ui.h"

#include <atomic>

#include "core/events.h"
#include "media/call_counters.h"

CallUiHooks g_callUi;
CallCounters g_callCounters;

namespace {
std::atomic<bool> s_repaintPending{false};
}

void requestCallRepaint() {
    if (s_repaintPending.exchange(true)) return;
    if (!runOnWindowThread([] {
            s_repaintPending = false;
            g_callUi.repaint();
        }))
        s_repaintPending = false;
}
