// Call states by name in test failures (gtest prints a scoped enum as bytes).
#pragma once

#include <ostream>

#include "media/call_state.h"

inline void PrintTo(CallState s, std::ostream* os) {
    constexpr const char* kNames[] = {"Idle", "CallingOut", "RingingIn", "InCall"};
    *os << kNames[static_cast<int>(s)];
}
