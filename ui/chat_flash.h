// The outline a revealed message flashes with for a moment.
#pragma once

#include <cstdint>
#include <string>

// Window thread only.
struct ChatFlash {
    std::string mid;    // the message outlined; empty when none
    int64_t until = 0;  // the tick the outline ends
    bool on(const std::string& msgId, int64_t nowTick) const {
        return !mid.empty() && mid == msgId && nowTick < until;
    }
    void reset() { *this = {}; }  // tests start from this
};
ChatFlash& chatFlash();
