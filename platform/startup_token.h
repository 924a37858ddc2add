// The desktop's start-up token: the X11 start-up id (DESKTOP_STARTUP_ID) or
// the Wayland activation token (XDG_ACTIVATION_TOKEN) a launcher gives a new
// process. A second copy that only asks the running one forward must end the
// launcher's start-up sequence itself and hand the token on, so the running
// copy may take the focus on a desktop that prevents focus stealing.
#pragma once

#include <string>

struct StartupToken {
    enum class Kind { None, X11, Wayland };
    Kind kind = Kind::None;
    std::string value;

    bool empty() const { return kind == Kind::None || value.empty(); }
    // One line, as the running copy reads it: "x11 VALUE" or "wayland VALUE".
    std::string encode() const;
    static StartupToken decode(const std::string& line);
};

// Reads the token from the environment; must run before the GUI library
// starts, which takes the X11 id out of the environment.
void captureStartupToken();
const StartupToken& startupToken();

// The "remove" message of the X11 start-up notification protocol for `id`,
// with the value quoted as the protocol wants.
std::string startupRemoveMessage(const std::string& id);
// Sends "remove" for an X11 start-up id on the display from DISPLAY, through
// a connection of its own; false when there is no display to tell.
bool endX11StartupSequence(const std::string& id);
// The X server time a start-up id carries ("..._TIME<n>"), or 0.
unsigned long startupIdTime(const std::string& id);
