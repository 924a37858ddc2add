#include "media/call_state.h"

void CallShared::reset() {
    muted = false;
    camOn = true;
    remoteCamOff = false;
    cameras = 0;
    lastMediaTick = 0;
    counters.reset();
    std::lock_guard lock(framesMu);
    localFrame = remoteFrame = Bitmap();
}

void CallSession::reset() {
    static_cast<CallProgress&>(*this) = CallProgress{};
    CallShared::reset();
}

CallSession& callSession() {
    // Never destroyed: a stream's teardown still running as the program
    // ends may touch it.
    static CallSession* session = new CallSession;
    return *session;
}
