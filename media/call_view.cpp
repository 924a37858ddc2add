#include "media/call_view.h"

#include "media/call_texts.h"
#include "media/call_video.h"

std::vector<int> visibleCallButtons(CallState state, bool video, int cameras, bool videoRunning) {
    if (state == CallState::RingingIn) return {kBtnAccept, kBtnReject};
    std::vector<int> ids = {kBtnHangup, kBtnMute};
    if (video) ids.push_back(kBtnCamera);
    if (video && cameras >= 2 && videoRunning) ids.push_back(kBtnSwitchCam);
    return ids;
}

std::vector<int> visibleCallButtons() {
    const CallSession& call = callSession();
    return visibleCallButtons(call.state, call.video, call.cameras.load(), callVideoRunning());
}

bool switchButtonWanted() {
    const CallSession& call = callSession();
    return call.video && call.state != CallState::RingingIn && call.cameras.load() >= 2 &&
           callVideoRunning();
}

std::string callStatusText(int64_t nowTick) {
    const CallSession& call = callSession();
    if (call.state == CallState::InCall)
        return "通话中 " + formatCallClock(nowTick - call.startTick);
    return call.status;
}
