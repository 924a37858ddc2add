// Handing memory freed after a burst back to the system.
#pragma once

#include <cstddef>

// Returns the free pages of every heap arena to the system; for a thread
// that has just seen a burst of work drain (thousands of queued messages,
// a transfer's buffers), so the process goes back to its idle size instead
// of keeping the burst's peak. Takes a few milliseconds on a large heap:
// never on a hot path. Any thread.
void releaseFreeMemory();

// A burst worth releasing after: at least this many queued items.
inline constexpr size_t kBurstItems = 64;
