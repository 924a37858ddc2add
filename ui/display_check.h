// Whether the desktop program has a display to open, checked before Qt is
// started (Qt aborts without one), and which Qt platform to use.
#pragma once

#include <functional>
#include <optional>
#include <string>

using EnvLookup = std::function<const char*(const char*)>;

// The one line to print when there is no display to open; nothing when
// there is one, or when QT_QPA_PLATFORM names a platform of its own choice.
std::optional<std::string> missingDisplayMessage(const EnvLookup& env);

// The platform to ask Qt for when QT_QPA_PLATFORM is not set: X11 whenever an
// X server (XWayland too) is there, since native Wayland windows cannot place
// or raise themselves; Wayland only without one. Empty: leave Qt's choice.
std::string preferredQtPlatform(const EnvLookup& env);
