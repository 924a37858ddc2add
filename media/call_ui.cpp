/*
 * An atomic flag merges repaint requests into one window-thread task.
 */
#include "media/call_ui.h"

#include <atomic>

#include "core/events.h"
#include "media/call_state.h"

namespace {
std::atomic<bool> s_repaintPending{false};
}

void requestCallRepaint() {
    if (s_repaintPending.exchange(true)) return;
    // A failed post must clear the flag too, or no later request would get through.
    if (!runOnWindowThread([] {
            // Cleared before painting, so a change made meanwhile gets another repaint.
            s_repaintPending = false;
            callSession().ui.repaint();
        }))
        s_repaintPending = false;
}
