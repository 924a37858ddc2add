// Hiding the main window and bringing it back where the user left it, and
// raising it with a launcher's start-up token.
#pragma once

#include "platform/startup_token.h"

class QWidget;

// Hides the window, remembering its place and size for the next show.
void hideKeepingPlace(QWidget* w);
// Minimizes the window, remembering whether it was maximized or full screen:
// the window system reports a minimized window as minimized only.
void minimizeKeepingState(QWidget* w);
// Ends a minimized state, back to the maximized or full-screen state it had.
void unminimize(QWidget* w);
// Puts a hidden window back at its remembered place before it is shown:
// left alone, the window manager would place it afresh.
void restorePlace(QWidget* w);
// Brings the main window forward for a request from another copy; with the
// launcher's token the desktop treats it as the user's own launch.
void raiseForRequest(const StartupToken& token);
