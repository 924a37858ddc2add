/*
 * Interns a name as an atom with a blocking round trip to the server on each call.
 */
#include "platform/x11_atom.h"

#include <cstdlib>
#include <cstring>

xcb_atom_t x11Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (r) atom = r->atom;
    std::free(r);
    return atom;
}
