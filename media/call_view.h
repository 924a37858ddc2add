// What the call window shows, from the call state alone (shared by the
// window and the headless node's report).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/call_controls.h"
#include "media/call_state.h"

// The buttons shown, in value order. Switching needs two cameras and a
// running video stream.
std::vector<CallControl> visibleCallButtons(CallState state, bool video, int cameras,
                                            bool videoRunning);
std::vector<CallControl> visibleCallButtons();  // for the current call
bool switchButtonWanted();              // for the current call
// The status as the window shows it: "通话中 mm:ss" once connected.
std::string callStatusText(int64_t nowTick);
