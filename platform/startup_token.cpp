/*
 * Carries a launcher's start-up token from the environment to another process and can end the X11
 * start-up sequence itself. The capture step fills one process-wide token that later readers get
 * by reference, without a lock, so it has to run before they look. Encoding and decoding are the
 * two ends of a one-line text form, while the X11 part works on a bare id and opens its own
 * connection.
 */
#include "platform/startup_token.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/x11_atom.h"

namespace {

StartupToken g_token;

// Tokens travel on one line; a line break would end the request early.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

std::string StartupToken::encode() const {
    // An empty token gives an empty line, which decode turns back into Kind::None because it finds
    // no space.
    if (empty()) return {};
    return (kind == Kind::X11 ? "x11 " : "wayland ") + oneLine(value);
}

StartupToken StartupToken::decode(const std::string& line) {
    StartupToken t;
    const size_t space = line.find(' ');
    // Only the first space separates, so the value may hold more of them; "x11 " with nothing
    // after it is refused, as 3 + 1 reaches its size of 4.
    if (space == std::string::npos || space + 1 >= line.size()) return t;
    const std::string kind = line.substr(0, space);
    if (kind == "x11")
        t.kind = Kind::X11;
    else if (kind == "wayland")
        t.kind = Kind::Wayland;
    else
        return t;
    t.value = line.substr(space + 1);
    return t;
}

void captureStartupToken() {
    // The X11 id wins when both variables are set, and a variable set to an empty string counts as
    // unset.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id) {
        g_token = {StartupToken::Kind::X11, oneLine(id)};
    } else if (const char* t = std::getenv("XDG_ACTIVATION_TOKEN"); t && *t) {
        g_token = {StartupToken::Kind::Wayland, oneLine(t)};
    }
}

const StartupToken& startupToken() {
    return g_token;
}

std::string startupRemoveMessage(const std::string& id) {
    std::string quoted = "\"";
    for (char c : id) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "remove: ID=" + quoted + "\"";
}

unsigned long startupIdTime(const std::string& id) {
    const size_t at = id.rfind("_TIME");
    if (at == std::string::npos) return 0;
    const char* digits = id.c_str() + at + 5;
    char* end = nullptr;
    const unsigned long t = std::strtoul(digits, &end, 10);
    // Digits must follow the last "_TIME" and run to the end of the id: "a_TIME123" gives 123,
    // "a_TIME" and "a_TIME12x" give 0. X server times are 32 bits wide, so larger numbers are
    // refused too.
    return end != digits && *end == '\0' && t <= 0xffffffffUL ? t : 0;
}

bool endX11StartupSequence(const std::string& id) {
    const char* display = std::getenv("DISPLAY");
    if (id.empty() || !display || !*display) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object still has to be released
    // with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t begin = x11Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = x11Atom(c, "_NET_STARTUP_INFO");
    // The protocol names the sender by a window of its own.
    const xcb_window_t sender = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The message and its closing zero byte, in pieces of 20 bytes.
    const std::string msg = startupRemoveMessage(id);
    const size_t total = msg.size() + 1;
    for (size_t off = 0; off < total; off += 20) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = sender;
        ev.type = off == 0 ? begin : more;
        // The event starts zeroed, so the bytes not copied supply the closing zero. A 40-byte
        // message has a total of 41 and takes three events, the last with n = 0 and nothing but
        // zeros.
        const size_t n = std::min<size_t>(20, msg.size() > off ? msg.size() - off : 0);
        if (n) std::memcpy(ev.data.data8, msg.data() + off, n);
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_destroy_window(c, sender);
    // A round trip, so everything is sent before the connection closes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}
