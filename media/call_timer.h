// The half-second timer of a call in progress, on the window thread. It runs
// from the first ring to the end of the call, window or not.
#pragma once

void startCallTimer();
void stopCallTimer();
bool callTimerRunning();
