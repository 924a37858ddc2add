/*
 * Formats call labels and times; negative lengths become zero and part seconds are dropped.
 */
#include "media/call_texts.h"

#include <cinttypes>
#include <cstdio>

std::string callLabel(bool video) {
    return video ? "视频通话" : "语音通话";
}

// 3,725,000 ms is 3725 s, which gives 1:02:05; 59,900 ms gives 00:59.
std::string formatCallDuration(int64_t ms) {
    const int64_t s = ms < 0 ? 0 : ms / 1000;
    char buf[48];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600,
                      s / 60 % 60, s % 60);
    return buf;
}

// The same 3,725,000 ms gives 62:05 here.
std::string formatCallClock(int64_t ms) {
    const int64_t s = ms < 0 ? 0 : ms / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, s / 60, s % 60);
    return buf;
}
