#include "app/startup.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "tests/core/qt_app.h"
#include "tests/core/id_format.h"
#include "tests/core/settings_reset.h"
#include "tests/core/temp_home.h"

namespace {

bool startUp() {
    testApp();
    resetSettingsGlobals();
    char name[] = "parlora";
    char* argv[] = {name, nullptr};
    return runStartup(1, argv, [] {});
}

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

}  // namespace
