// Start-up and the running session, shared by the desktop program and the
// headless node.
#pragma once

#include <functional>

// Process start-up up to the point where a window (or the node) takes over:
// the single-instance rule, folders, settings and identity, groups, own
// address. Returns false when another copy runs; the caller exits with 0.
// A settings.txt or groups.txt that exists but cannot be read is not
// replaced and the program does not start as somebody else: it says which
// file and why (standard error, g_ui.warnAboutFile, which the caller fills
// first) and exits with 1.
bool runStartup(int argc, char** argv, std::function<void()> onActivate);

// What creating the main window starts: the event sink, the stored history,
// the listeners (once per process) and the first hello. Runs on the window
// thread after the user has a name, once the program's wiring is in place.
void startSession();

// The window thread's one-second timer.
void onTimerTick();

// Ends the process at once: no file needs writing, each store is saved as it changes.
[[noreturn]] void exitNow();
