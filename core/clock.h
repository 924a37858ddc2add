// Clocks and identifiers.
#pragma once

#include <cstdint>
#include <string>

int64_t nowSeconds();  // wall clock, seconds since the epoch
// Moves what nowSeconds() reports, as a change of the system clock would
// (tests show with it that nothing times out by the wall clock).
void shiftWallClock(int64_t seconds);
int64_t tickMs();      // monotonic milliseconds, for UI timing and time-outs
// Monotonic seconds, for the online window: a change of the wall clock
// neither keeps silent peers online nor drops live ones.
int64_t monoSeconds();

// Local time of day as "HH:MM".
std::string nowTime();

// A new message id: own cid, "-", seconds, "-", a process-wide counter.
std::string makeMsgId();

// A new client id: 24 lowercase hex digits; two random groups from the
// operating system's random source, then the low 32 bits of the time.
std::string makeClientId();
// True for text of that form: 24 lowercase hexadecimal digits.
bool isClientId(const std::string& cid);
