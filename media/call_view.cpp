/*
 * Derives the window's buttons and status line from the call session each time it is asked, and
 * keeps no state of its own. The overload with arguments holds the button rules; the one without
 * passes it the current session's values.
 */
#include "media/call_view.h"

#include "media/call_texts.h"
#include "media/call_video.h"

std::vector<CallControl> visibleCallButtons(CallState state, bool video, int cameras,
                                            bool videoRunning) {
    if (state == CallState::RingingIn) return {CallControl::Accept, CallControl::Reject};
    std::vector<CallControl> ids = {CallControl::Hangup, CallControl::Mute};
    if (video) ids.push_back(CallControl::Camera);
    if (video && cameras >= 2 && videoRunning) ids.push_back(CallControl::SwitchCamera);
    return ids;
}

std::vector<CallControl> visibleCallButtons() {
    const CallSession& call = callSession();
    return visibleCallButtons(call.state, call.video, call.cameras.load(), callVideoRunning());
}

bool switchButtonWanted() {
    const CallSession& call = callSession();
    // The same conditions under which the list above holds SwitchCamera, so a change to one must
    // be made in both.
    return call.video && call.state != CallState::RingingIn && call.cameras.load() >= 2 &&
           callVideoRunning();
}

std::string callStatusText(int64_t nowTick) {
    const CallSession& call = callSession();
    if (call.state == CallState::InCall)
        return "通话中 " + formatCallClock(nowTick - call.startTick);
    return call.status;
}
