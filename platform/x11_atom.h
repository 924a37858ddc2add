// Looking up an X11 atom by name (XCB_ATOM_NONE when the server does not answer).
#pragma once

#include <xcb/xcb.h>

xcb_atom_t x11Atom(xcb_connection_t* c, const char* name);
