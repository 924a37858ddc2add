// What both programs plug in before the session starts.
#pragma once

// Fills in every feature's event handlers, the connection and datagram types
// it answers, and the hooks that do not depend on a screen. Once, on the
// window thread, before startSession; each program's own wiring then adds
// what it shows (app/desktop_wiring.cpp, app/peer/node_wiring.cpp).
void wireFeatures();
