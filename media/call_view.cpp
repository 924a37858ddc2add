#include "media/call_view.h"

#include "media/call_state.h"
#include "media/call_video.h"

std::vector<int> visibleCallButtons(int state, bool video, int cameras, bool videoRunning) {
    if (state == kRingingIn) return {kBtnAccept, kBtnReject};
    std::vector<int> ids = {kBtnHangup, kBtnMute};
    if (video) ids.push_back(kBtnCamera);
    if (video && cameras >= 2 && videoRunning) ids.push_back(kBtnSwitchCam);
    return ids;
}

std::vector<int> visibleCallButtons() {
    return visibleCallButtons(g_callState, g_callIsVideo, g_camDeviceCount.load(),
                              callVideoRunning());
}

bool switchButtonWanted() {
    return g_callIsVideo && g_callState != kRingingIn && g_camDeviceCount.load() >= 2 &&
           callVideoRunning();
}

std::string callStatusText(int64_t nowTick) {
    if (g_callState == kInCall) return "通话中 " + formatCallClock(nowTick - g_callStartTick);
    return g_callStatus;
}
