/*
 * Checks that the autostart setting is nothing more than a desktop entry in the user's
 * configuration folder: it is on while the file exists. The tests switch it through setAutostart
 * and inspect the file, and check the quoting of the program path on the text from autostartEntry.
 */
#include "core/autostart.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "tests/core/temp_home.h"

TEST(Autostart, TurningOnWritesTheEntryAndOffRemovesIt) {
    // Created before any autostart call, because the entry's path is formed from the home folder
    // in force.
    TempHome home;
    EXPECT_EQ(autostartPath(), home.path() + "/.config/autostart/parlora.desktop");
    EXPECT_FALSE(autostartEnabled());
    ASSERT_TRUE(setAutostart(true, "/usr/bin/parlora"));
    EXPECT_TRUE(autostartEnabled());
    const auto text = readFileBytes(autostartPath());
    ASSERT_TRUE(text);
    // rfind with position 0 can match only at the start, so the header must be the very first
    // line.
    EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text->find("\nExec=/usr/bin/parlora\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("\nType=Application\n"), std::string::npos);
    ASSERT_TRUE(setAutostart(false, "/usr/bin/parlora"));
    EXPECT_FALSE(autostartEnabled());
    // Turning off what is off already is no failure.
    EXPECT_TRUE(setAutostart(false, "/usr/bin/parlora"));
}

TEST(Autostart, ProgramPathIsQuotedForTheExecLine) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // A space, `$`, backquote or backslash calls for quotes; `%` is only doubled, as it starts a
    // field code. Within quotes escaping happens twice, once for the quoted argument and once for
    // the entry's string value: `$` gets two backslashes, and one backslash becomes four.
    const Case cases[] = {
        {"/usr/bin/parlora", "Exec=/usr/bin/parlora\n"},
        {"/home/li lei/parlora", "Exec=\"/home/li lei/parlora\"\n"},
        {"/opt/100%/parlora", "Exec=/opt/100%%/parlora\n"},
        {"/opt/$HOME`x`/p", "Exec=\"/opt/\\\\$HOME\\\\`x\\\\`/p\"\n"},
        {"/opt/a\\b", "Exec=\"/opt/a\\\\\\\\b\"\n"},
    };
    for (const Case& c : cases) {
        auto entry = autostartEntry(c.path);
        ASSERT_TRUE(entry) << c.path;
        EXPECT_NE(entry->find(c.exec), std::string::npos) << c.path << "\n" << *entry;
    }
    // A line break would start a line of its own in the entry.
    EXPECT_FALSE(autostartEntry("/opt/a\nExec=/bin/sh"));
    TempHome home;
    EXPECT_FALSE(setAutostart(true, "/opt/a\nb"));
    EXPECT_FALSE(autostartEnabled());
}

TEST(Autostart, OwnProgramPathIsThisTest) {
    EXPECT_NE(ownProgramPath().find("core_tests"), std::string::npos) << ownProgramPath();
}
