// How the call logic reaches the call window (the call session's `ui`). The
// desktop fills these with the call window's widget; the headless node prints
// the call's state. Every hook does nothing until filled, so the logic runs
// without any window.
#pragma once

#include <functional>

struct CallUiHooks {
    // Creates the window when there is none, then updates, shows and raises it.
    std::function<void()> show = [] {};
    // Button visibility, texts and places from the call state, then a repaint.
    std::function<void()> update = [] {};
    std::function<void()> repaint = [] {};
    std::function<void()> destroy = [] {};
    // Brings the main window to the front (an incoming invite).
    std::function<void()> showMain = [] {};
    // Whether the switch-camera button is shown right now.
    std::function<bool()> switchShown = [] { return false; };
};

// Any thread: asks the window thread for one repaint of the call window;
// requests made while one is pending are merged.
void requestCallRepaint();
