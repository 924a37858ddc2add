// Everything the desktop program plugs together, in one place.
#pragma once

// The shared features' wiring, then the windows' own: the call window, the
// tray's exit, the settings dialog. Once, after start-up, before the first
// window. The main window fills the screen hooks itself as it is made
// (ui/ui_hooks_install.cpp), since they need it.
void wireDesktop();
