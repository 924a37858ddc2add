/*
 * Decides from environment variables whether a display can be opened and which Qt platform to ask
 * for, with the lookup passed in by the caller.
 */
#include "ui/display_check.h"

namespace {

bool isSet(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    // A variable set to an empty string counts as unset.
    return v && *v;
}

}  // namespace

std::optional<std::string> missingDisplayMessage(const EnvLookup& env) {
    if (isSet(env, "QT_QPA_PLATFORM") || isSet(env, "DISPLAY") || isSet(env, "WAYLAND_DISPLAY"))
        return std::nullopt;
    return std::string(
        "parlora: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; "
        "without a display run the headless node: parlora-peer --name NAME");
}

std::string preferredQtPlatform(const EnvLookup& env) {
    if (isSet(env, "QT_QPA_PLATFORM")) return {};
    if (isSet(env, "DISPLAY")) return "xcb";
    if (isSet(env, "WAYLAND_DISPLAY")) return "wayland";
    return {};
}
