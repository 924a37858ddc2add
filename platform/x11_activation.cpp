/*
 * Tells the window manager which launch a window belongs to, then asks for the window to come
 * forward. The properties are sent before the activation message so that they are in place when it
 * is handled.
 */
#include "platform/x11_activation.h"

#include "platform/startup_token.h"
#include "platform/x11_atom.h"

void x11ActivateWithStartupId(xcb_connection_t* c, uint32_t window, const std::string& id) {
    if (!c || !window || id.empty()) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11Atom(c, "_NET_STARTUP_ID"),
                        x11Atom(c, "UTF8_STRING"), 8, id.size(), id.data());
    const uint32_t time = static_cast<uint32_t>(startupIdTime(id));
    // A zero user time would ask for no focus on mapping, so it is not stored.
    if (time) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11Atom(c, "_NET_WM_USER_TIME"),
                            XCB_ATOM_CARDINAL, 32, 1, &time);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = x11Atom(c, "_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 1;  // an application's request
    ev.data.data32[1] = time;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    // xcb only queues the requests until the flush.
    xcb_flush(c);
}
