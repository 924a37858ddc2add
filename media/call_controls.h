// The call window's buttons, by name. The values are what the node's call
// event lists in its "buttons" field, so they stay as they are.
#pragma once

enum class CallControl : int {
    Accept = 126,
    Reject = 127,
    Hangup = 128,
    Mute = 129,
    Camera = 130,
    SwitchCamera = 131,
};

// Every call button, in value order.
inline constexpr CallControl kCallControls[] = {
    CallControl::Accept, CallControl::Reject, CallControl::Hangup,
    CallControl::Mute,   CallControl::Camera, CallControl::SwitchCamera,
};
