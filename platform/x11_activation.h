// Bringing a window forward on X11 with a launcher's start-up id, so a
// window manager that prevents focus stealing treats the request as the
// user's own launch.
#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

// Marks `window` with the id (_NET_STARTUP_ID) and asks the window manager
// to activate it as an application request at the id's time.
void x11ActivateWithStartupId(xcb_connection_t* c, uint32_t window, const std::string& id);
