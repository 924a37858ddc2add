// The half-second timer of a call in progress, on the window thread. It runs
// from the first ring to the end of the call, window or not.
#pragma once

#include <cstdint>

void startCallTimer();
void stopCallTimer();
bool callTimerRunning();

// How long ringing and a silent connection may last. PARLORA_CALL_RING_MS and
// PARLORA_CALL_MEDIA_MS shorten them (read once), so tests need not wait.
int64_t callRingLimitMs();
int64_t callMediaLimitMs();
// How long a call tries to reopen the sound devices that failed mid-call
// before it ends; PARLORA_CALL_DEVICE_RETRY_MS shortens it.
int64_t callDeviceRetryMs();
