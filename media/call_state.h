// The one call this copy can take part in: its state machine, peer, clock,
// flags, figures and pictures, in one session. Each field says which thread
// may touch it: the window thread alone, or any thread through an atomic or
// the lock beside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/call_counters.h"
#include "media/call_invite_budget.h"
#include "media/call_pulse_devices.h"
#include "media/call_ui.h"
#include "platform/image.h"

inline constexpr int kCallAudioPort = 38767;
inline constexpr int kCallVideoPort = 38768;

// The node's "call" event reports these numbers.
enum class CallState : int { Idle = 0, CallingOut = 1, RingingIn = 2, InCall = 3 };

struct CallPeer {
    std::string cid, name, ip;
    int tcpPort = 0;
    int audioPort = kCallAudioPort;
    int videoPort = kCallVideoPort;
};

// Window thread only.
struct CallProgress {
    CallState state = CallState::Idle;
    // Kept after the call ends so late repeats of its signals are recognised.
    CallPeer peer;
    // Every signal of the call carries it; empty with a copy of the original
    // protocol (or one whose capabilities were not heard yet).
    std::string callId;
    // The peer and time of the last call that ended, for the late repeats of
    // its hang-up or reject from peers without call ids.
    std::string endedCid;
    int64_t endedTick = 0;
    bool video = false;
    bool recorded = false;    // the call's one record is written
    int64_t ringTick = 0;     // ringing began (CallingOut, RingingIn)
    int64_t startTick = 0;    // the call was connected (InCall)
    std::string status;       // what the window shows until the call is connected
    bool connecting = false;  // the sound devices are being opened on a worker
    uint64_t attempt = 0;     // counts call starts and ends, so late news of one is known
    InviteBudget invites;     // of received invites, per address
    // The call window (or the node's report), filled by the program's wiring.
    CallUiHooks ui;
    // Opens the microphone and speaker; tests hand in devices of their own.
    CallDeviceOpener openAudioDevices = openPulseCallDevices;
};

// Shared with the media workers.
struct CallShared {
    std::atomic<bool> muted{false};
    std::atomic<bool> camOn{true};          // the local camera is being sent
    std::atomic<bool> remoteCamOff{false};  // the peer announced its camera off
    std::atomic<int> cameras{0};            // found by the running video stream
    std::atomic<int64_t> lastMediaTick{0};  // a datagram of the peer last came
    CallCounters counters;
    // The last camera picture and the peer's last frame; null when none.
    std::mutex framesMu;
    Bitmap localFrame, remoteFrame;  // framesMu
    void reset();
};

class CallSession : public CallProgress, public CallShared {
  public:
    // Window thread, between calls: as if no call had ever been made (tests
    // start from this).
    void reset();
};

CallSession& callSession();
