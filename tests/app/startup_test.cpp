/*
 * Runs the whole start sequence against a throwaway home folder and checks what it leaves in the
 * globals and on disk. Each case makes a TempHome first, puts in the files the start should find,
 * and then calls startUp(), which clears the settings globals before it runs runStartup. Paths are
 * asked for only while the TempHome lives, so reads and writes land in its folders. The death test
 * runs the start in a child process, because there the start ends the process.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "tests/core/qt_app.h"
#include "tests/core/id_format.h"
#include "tests/core/settings_reset.h"
#include "tests/core/temp_home.h"

namespace {

bool startUp() {
    testApp();
    resetSettingsGlobals();
    char name[] = "parlora";
    // The null entry closes the array as it does for main, so the count passed is 1 although the
    // array has two entries.
    char* argv[] = {name, nullptr};
    return runStartup(1, argv, [] {});
}

// The folder is everything before the last slash; a path without one would itself be made a
// folder. A failed ASSERT_TRUE leaves only this helper, so the calling test runs on with the
// failure recorded.
void put(const std::string& path, const std::string& bytes) {
    makeDirs(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(writeFileAtomic(path, bytes)) << path;
}

TEST(Startup, FirstStartMakesAnIdAndWritesAllSevenKeys) {
    TempHome home;
    ASSERT_TRUE(startUp());
    EXPECT_TRUE(isClientIdText(g_myCid)) << g_myCid;
    EXPECT_EQ(readFileBytes(settingsPath()), "name=\ncid=" + g_myCid +
                                                 "\nav=0\nhasAvatar=0\nnotify=1\ndownloadDir=\n"
                                                 "manualIps=\n");
    EXPECT_FALSE(g_myIp.get().empty());
}

TEST(Startup, TakesOverThePreviousFolder) {
    TempHome home;
    // Only three of the seven keys are present, so a start that rewrote the file would add the
    // others and fail the byte comparison below.
    const std::string old = "name=旧名字\ncid=00001111222233334444aaaa\nnotify=0\n";
    put(previousDataDir() + "/settings.txt", old);
    ASSERT_TRUE(startUp());
    EXPECT_EQ(g_myName.get(), "旧名字");
    EXPECT_EQ(g_myCid, "00001111222233334444aaaa");  // the id is kept for good
    EXPECT_FALSE(g_notify);
    EXPECT_EQ(readFileBytes(settingsPath()), old);  // copied, not rewritten
}

TEST(Startup, AvatarFlagNeedsTheFile) {
    {
        TempHome home;
        put(settingsPath(), "cid=00001111222233334444aaaa\nhasAvatar=1\n");
        ASSERT_TRUE(startUp());
        EXPECT_FALSE(g_hasAvatar);
        // The flag is dropped in memory only; the file still says hasAvatar=1.
        EXPECT_EQ(readFileBytes(settingsPath()), "cid=00001111222233334444aaaa\nhasAvatar=1\n");
    }
    {
        TempHome home;
        put(settingsPath(), "cid=00001111222233334444aaaa\nhasAvatar=1\n");
        put(avatarPath(), "jpeg bytes");
        ASSERT_TRUE(startUp());
        EXPECT_TRUE(g_hasAvatar);
    }
}

// A settings.txt or groups.txt that exists but cannot be read stops the
// start with a message naming it: no new identity, no lost groups, and the
// file is left as it was.
TEST(StartupDeathTest, UnreadableSettingsOrGroupsStopTheStart) {
    // In this style the child starts the test program anew and runs this test from its top,
    // instead of going on from a fork here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string settings = "name=x\ncid=00001111222233334444aaaa\n";
    for (const std::string name : {"settings.txt", "groups.txt"}) {
        SCOPED_TRACE(name);
        TempHome home;
        // With good settings in place, groups.txt is the only thing that can stop the second
        // round.
        if (name != "settings.txt") put(settingsPath(), settings);
        const std::string path = appDataDir() + "/" + name;
        // A folder in the file's place exists but cannot be read as a file, even by root, whom
        // permission bits would not stop.
        ASSERT_TRUE(std::filesystem::create_directory(path));
        // EXPECT_EXIT matches its pattern against the child's stderr, so the hook has to print
        // there.
        g_ui.warnAboutFile = [](const std::string& text, const std::string& file) {
            std::fprintf(stderr, "told the user about %s: %s\n", file.c_str(), text.c_str());
        };
        // The child that dies makes a home of its own: only the names match.
        const std::string inData = "/parlora/" + name;
        EXPECT_EXIT(
            startUp(), ::testing::ExitedWithCode(1),
            "cannot read [^ ]*" + inData + " .*does not start.*told the user about [^ ]*" + inData);
        EXPECT_TRUE(isDirectory(path));
        if (name != "settings.txt") {
            EXPECT_EQ(readFileBytes(settingsPath()), settings);
        }
    }
    // g_ui outlives the test, so the printing hook is replaced by one that does nothing.
    g_ui.warnAboutFile = [](const std::string&, const std::string&) {};
}

}  // namespace
