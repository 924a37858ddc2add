/*
 * Checks how the display variables decide the Qt platform and the message about a missing display.
 * The table test passes a made-up environment through envOf(), so the variables of the test
 * process are neither read nor changed. The other test runs the real desktop program through a
 * shell and judges its output and exit status.
 */
#include "ui/display_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

EnvLookup envOf(std::map<std::string, std::string> vars) {
    // The lambda owns the map, so the pointers it returns last as long as it does. An unset name
    // gives null and a variable set to nothing gives "", two inputs the first two cases keep
    // apart.
    return [vars = std::move(vars)](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

}  // namespace

TEST(DisplayCheck, PlatformAndMessageFollowTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        bool missing;
        // An empty string means that no platform is preferred, either because there is no display
        // or because QT_QPA_PLATFORM already names one.
        const char* platform;
    };
    const Case cases[] = {
        {{}, true, ""},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true, ""},
        {{{"DISPLAY", ":0"}}, false, "xcb"},
        // A Wayland session with XWayland: X11 keeps placing and raising windows.
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, "xcb"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, "wayland"},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
    };
    for (const Case& c : cases) {
        const auto env = envOf(c.env);
        EXPECT_EQ(missingDisplayMessage(env).has_value(), c.missing) << c.env.size();
        EXPECT_EQ(preferredQtPlatform(env), c.platform) << c.env.size();
    }
}

TEST(DisplayCheck, DesktopProgramWithoutADisplaySaysSoAndExitsOne) {
    // The path macro is a string literal joined in at compile time, and the single quotes keep a
    // path with spaces in one piece. 2>&1 sends error output into the pipe as well.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=/nonexistent "
                                "'" PARLORA_DESKTOP_PATH "' 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose() returns a wait status, not the exit code, so WIFEXITED must hold before WEXITSTATUS
    // means anything.
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // One line naming both variables and the program that needs none.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("DISPLAY"), std::string::npos) << out;
    EXPECT_NE(out.find("WAYLAND_DISPLAY"), std::string::npos) << out;
    EXPECT_NE(out.find("parlora-peer --name NAME"), std::string::npos) << out;
}
