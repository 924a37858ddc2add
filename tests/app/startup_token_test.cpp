/*
 * Checks a startup token's one-line text form in both directions, its capture from the
 * environment, and the two helpers that work on a startup id. The capture test sets the
 * environment first and then reads the result through startupToken(), which is state shared by the
 * process.
 */
#include "platform/startup_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

using Kind = StartupToken::Kind;

TEST(StartupToken, TravelsOnOneLineAndComesBackTheSame) {
    // Plain pointers in the table: GCC 12's Release build takes strings in an
    // array of aggregates for uninitialized (a false positive).
    const struct {
        Kind kind;
        const char* value;
        std::string_view line;
    } cases[] = {
        {Kind::X11, "gnome-shell/Parlora/1234-0-host_TIME5678",
         "x11 gnome-shell/Parlora/1234-0-host_TIME5678"},
        {Kind::Wayland, "a b", "wayland a b"},
        {Kind::None, "x", ""},
        {Kind::X11, "", ""},
    };
    for (const auto& c : cases) {
        const StartupToken token{c.kind, c.value};
        EXPECT_EQ(token.encode(), c.line);
        // A token without a kind or a value encodes to the empty line, so there is nothing to
        // bring back.
        if (c.line.empty()) continue;
        // For "wayland a b" only the first space separates; the second belongs to the value.
        const StartupToken back = StartupToken::decode(std::string(c.line));
        EXPECT_EQ(back.kind, c.kind);
        EXPECT_EQ(back.value, c.value);
    }
    for (const char* bad : {"", "x11", "x11 ", "mir abc", "activate"})
        EXPECT_TRUE(StartupToken::decode(bad).empty()) << bad;
}

TEST(StartupToken, TakenFromTheEnvironmentAsOneLine) {
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::setenv("DESKTOP_STARTUP_ID", "id\nactivate", 1);
    // The Wayland variable is unset beforehand so that the X11 id is the one taken.
    captureStartupToken();
    EXPECT_EQ(startupToken().kind, Kind::X11);
    EXPECT_EQ(startupToken().value, "id activate");  // a line break cannot add a request line
    ::unsetenv("DESKTOP_STARTUP_ID");
}

TEST(StartupToken, RemoveMessageQuotesTheId) {
    EXPECT_EQ(startupRemoveMessage("abc_TIME1"), "remove: ID=\"abc_TIME1\"");
    // Quotes and backslashes each get a backslash in front; spaces stay as they are.
    EXPECT_EQ(startupRemoveMessage("a \"b\" \\c"), "remove: ID=\"a \\\"b\\\" \\\\c\"");
}

TEST(StartupToken, TimeComesFromTheIdsEnd) {
    const struct {
        const char* id;
        unsigned long time;
    } cases[] = {
        {"host-1234_TIME98765", 98765},
        {"x_TIME1_TIME2", 2},
        {"no-time", 0},
        {"x_TIME", 0},
        {"x_TIME12a", 0},
        {"x_TIME99999999999", 0},
    };
    // The digits after the last TIME must run to the end of the id: x_TIME1_TIME2 gives 2,
    // x_TIME12a gives 0. The eleven-digit number does not fit in 32 bits and gives 0 too.
    for (const auto& c : cases) EXPECT_EQ(startupIdTime(c.id), c.time) << c.id;
}

}  // namespace
