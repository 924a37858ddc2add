/*
 * Checks where the program keeps its data, cache, settings and downloads, and how files are taken
 * over from the previous data folder. Each test makes a TempHome first, because the paths are
 * worked out from the home folder and the XDG variables; a test that needs other variables sets
 * them after that. The chosen download folder is a global, so tests set it explicitly.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files.h"
#include "core/registries.h"
#include "tests/core/temp_home.h"

namespace {

// Keeps only the permission bits. A path that cannot be read gives 0, which fails a comparison
// with 0700.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Creates the parent folders first, since the write does not get a folder to work in otherwise. A
// failed ASSERT here leaves only this helper, not the calling test.
void put(const std::string& path, const std::string& bytes) {
    makeDirs(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(writeFileAtomic(path, bytes)) << path;
}

TEST(Paths, DefaultFoldersUnderHomeArePrivate) {
    TempHome home;
    EXPECT_EQ(appDataDir(), home.path() + "/.local/share/parlora");
    // Asking for the path is enough to create the folder, and with access for the owner alone.
    EXPECT_EQ(modeOf(appDataDir()), 0700u);
    EXPECT_EQ(tempDir(), home.path() + "/.cache/Parlora");
    EXPECT_EQ(modeOf(tempDir()), 0700u);
    EXPECT_EQ(previousDataDir(), home.path() + "/.config/parlora");
    EXPECT_EQ(settingsPath(), appDataDir() + "/settings.txt");
    EXPECT_EQ(avatarPath(), appDataDir() + "/avatar.jpg");
    g_customDownloadDir.set("");
    EXPECT_EQ(downloadsDir(), home.path() + "/Downloads/parlora");
    EXPECT_TRUE(isDirectory(downloadsDir()));
}

// Folders an earlier copy (or the user) left open to others are closed again.
TEST(Paths, ExistingFoldersAreMadePrivateAtStart) {
    TempHome home;
    // 0755 lets others list and enter the folders, so the call below has something to undo.
    for (const std::string& dir : {appDataDir(), tempDir()}) ::chmod(dir.c_str(), 0755);
    tightenFolderModes();
    EXPECT_EQ(modeOf(appDataDir()), 0700u);
    EXPECT_EQ(modeOf(tempDir()), 0700u);
}

TEST(Paths, XdgVariablesWinWhenAbsolute) {
    TempHome home;
    ::setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
    EXPECT_EQ(appDataDir(), home.path() + "/data/parlora");
    EXPECT_EQ(tempDir(), home.path() + "/.cache/Parlora");
}

TEST(Paths, DownloadsFromUserDirsOrTheChosenFolder) {
    TempHome home;
    // The commented line comes first and must be skipped. In the real one $HOME is replaced by the
    // home folder, and the program's own subfolder is added to the result.
    put(home.path() + "/.config/user-dirs.dirs",
        "# XDG_DOWNLOAD_DIR=\"$HOME/commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    g_customDownloadDir.set("");
    EXPECT_EQ(downloadsDir(), home.path() + "/下载/parlora");
    g_customDownloadDir.set(home.path() + "/chosen");
    // A chosen folder is used as it is, without the added subfolder, and is created when missing.
    EXPECT_EQ(downloadsDir(), home.path() + "/chosen");
    EXPECT_TRUE(isDirectory(home.path() + "/chosen"));
    // The setting outlives this test, so it is emptied again.
    g_customDownloadDir.set("");
}

TEST(MoveFromPreviousFolder, CopiesWhatIsMissingAndKeepsTheRest) {
    TempHome home;
    const std::string prev = previousDataDir();
    // Three cases in one run: settings.txt exists only in the old folder and is copied, groups.txt
    // exists in both and the new one stays, and history.txt is not among the files taken over.
    put(prev + "/settings.txt", "name=old\n");
    put(prev + "/groups.txt", "old groups\n");
    put(prev + "/history.txt", "not moved\n");
    put(appDataDir() + "/groups.txt", "new groups\n");

    moveFromPreviousFolder();

    EXPECT_EQ(readFileBytes(appDataDir() + "/settings.txt"), "name=old\n");
    EXPECT_EQ(readFileBytes(appDataDir() + "/groups.txt"), "new groups\n");
    EXPECT_FALSE(fileExists(appDataDir() + "/avatar.jpg"));  // missing source is skipped
    EXPECT_FALSE(fileExists(appDataDir() + "/history.txt"));
    EXPECT_EQ(readFileBytes(prev + "/settings.txt"), "name=old\n");  // previous folder untouched
}

TEST(MoveFromPreviousFolder, NothingWhenBothFoldersAreOne) {
    TempHome home;
    ::setenv("XDG_DATA_HOME", (home.path() + "/same").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/same").c_str(), 1);
    // Both variables name the same parent, so source and target are one file; its content must
    // survive.
    put(appDataDir() + "/settings.txt", "name=kept\n");
    moveFromPreviousFolder();
    EXPECT_EQ(readFileBytes(appDataDir() + "/settings.txt"), "name=kept\n");
}

}  // namespace
