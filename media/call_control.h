// The call state machine: starting a call, the signals of the peer, the
// local buttons, the time-outs and the end of a call. Window thread only.
#pragma once

#include <string>

#include "core/entities.h"

// The call buttons of the main window: a call with the peer of the current
// conversation, or a toast that says why not.
void startCall(bool video);
// A received signal (the call-signal event).
void handleCallSignalUi(const CallSignal& s);

// The call window's buttons and close box.
void acceptCall();
void rejectCall();
void hangupCall();
void closeCallWindow();
// The program ends during a call: the peer is told before it returns,
// nothing is shown.
void endCallOnExit();

// Ends the call: at most one record, the signal (if any) to the peer, the
// window and media streams gone, then the toast (if any).
void endCall(const std::string& signal, const std::string& toast);

// The half-second check: ringing and media time-outs, else a repaint.
// Runs on its own timer whenever a call is in progress.
void checkCallTimeouts(int64_t nowTick);
