// The words and times a call shows and records.
#pragma once

#include <cstdint>
#include <string>

// "视频通话" or "语音通话".
std::string callLabel(bool video);

// A call's length: "mm:ss" below one hour, else "h:mm:ss".
std::string formatCallDuration(int64_t ms);
// The running time of the call window: minutes are not folded into hours.
std::string formatCallClock(int64_t ms);
