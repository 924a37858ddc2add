/*
 * Checks the code that measures, empties and describes the application's folders, mostly on real
 * files below a temporary home. The fixture names a folder to work on and one beside it that must
 * stay untouched, and put() fills them with files of known size. Links found inside a folder count
 * as entries of their own, while a link given as the folder itself is followed.
 */
#include "storage/data_management.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/paths.h"
#include "core/registries.h"
#include "tests/core/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Parent folders come first because an ofstream does not create them. The stream is a temporary,
// so the file is closed, with its full size on disk, when the statement ends.
void put(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

class DataFolders : public ::testing::Test {
  protected:
    fs::path root() const { return home_.path(); }
    fs::path box() const { return root() / "box"; }
    fs::path outside() const { return root() / "outside"; }
    void TearDown() override { g_customDownloadDir.set(""); }
    TempHome home_;
};

TEST_F(DataFolders, StatsCountFilesAtAnyDepthAndLinksAsThemselves) {
    put(box() / "a", 10);
    put(box() / "d1/d2/b", 100);
    put(outside() / "big", 5000);
    fs::create_directory_symlink(outside(), box() / "link");
    fs::create_directory_symlink(box(), box() / "d1/loop");  // a cycle back up
    DirUsage u;
    dirStats(box(), u);
    EXPECT_EQ(u.files, 4);  // a, b and the two links
    // The regular files give 10 + 100 = 110 bytes. Links may add their own small size, which
    // varies with the temporary path, so the total is bounded and not exact; following the link to
    // outside would add 5000.
    EXPECT_LT(u.bytes, 5000);
    EXPECT_GE(u.bytes, 110);
    DirUsage none;
    dirStats((root() / "missing").string(), none);
    EXPECT_EQ(none.files, 0);
    EXPECT_EQ(none.bytes, 0);
}

TEST_F(DataFolders, ClearingRemovesLinksWithoutFollowingThem) {
    put(box() / "keep/me", 1);
    put(outside() / "precious", 7);
    put(outside() / "sub/also", 7);
    fs::create_directory_symlink(outside(), box() / "to-outside");
    fs::create_symlink(outside() / "precious", box() / "file-link");
    fs::create_directory_symlink(box(), box() / "keep/cycle");
    deleteDirContents(box());
    EXPECT_TRUE(fs::is_directory(box()));
    EXPECT_TRUE(fs::is_empty(box()));
    EXPECT_TRUE(fs::exists(outside() / "precious"));
    EXPECT_TRUE(fs::exists(outside() / "sub/also"));
}

// Deleting an entry takes write and search permission on its parent folder, so for an ordinary
// user 0555 blocks removal inside ro and inner, and 0000 blocks even listing closed. Clearing has
// to get past these modes.
TEST_F(DataFolders, ClearingEmptiesReadOnlyFoldersAndFiles) {
    put(box() / "ro/inner/f", 3);
    put(box() / "ro/g", 3);
    put(box() / "closed/h", 3);
    ::chmod((box() / "ro/g").c_str(), 0444);
    ::chmod((box() / "ro/inner").c_str(), 0555);
    ::chmod((box() / "ro").c_str(), 0555);
    ::chmod((box() / "closed").c_str(), 0000);
    deleteDirContents(box());
    EXPECT_TRUE(fs::is_empty(box()));
}

TEST_F(DataFolders, TheFolderItselfMayBeALink) {
    put(outside() / "dl/file", 3);
    fs::create_directory_symlink(outside() / "dl", box());
    DirUsage u;
    dirStats(box(), u);
    EXPECT_EQ(u.files, 1);
    deleteDirContents(box());
    EXPECT_TRUE(fs::is_empty(outside() / "dl"));
    EXPECT_TRUE(fs::is_symlink(box()));
}

TEST_F(DataFolders, TooBroadDownloadFolders) {
    const std::string data = appDataDir(), cache = tempDir();
    struct Case {
        std::string folder;
        bool tooBroad;
    };
    const Case cases[] = {
        {home_.path(), true},
        {home_.path() + "/", true},
        {home_.path() + "/.local", true},       // holds the data folder
        {home_.path() + "/.cache", true},       // holds the cache
        {data, true},
        {"/", true},
        {home_.path() + "/Downloads/parlora", false},
        {home_.path() + "/.local/share/parlora-other", false},
        {data + "/sent", false},
    };
    // A folder is too broad when it equals or holds the home, data or cache folder. One inside the
    // data folder, such as sent, is accepted.
    for (const auto& c : cases) EXPECT_EQ(downloadsFolderTooBroad(c.folder), c.tooBroad) << c.folder;
    // Containment goes by whole path components: /a/bc only shares its first letters with /a/b.
    // Dot-dot parts are resolved first, and a folder contains itself.
    EXPECT_TRUE(folderContains("/a/b", "/a/b/c"));
    EXPECT_FALSE(folderContains("/a/b", "/a/bc"));
    EXPECT_TRUE(folderContains("/a/b/../b", "/a/b"));
}

TEST_F(DataFolders, LinesNameTheFoldersReallyUsed) {
    // Filled by hand, so no disk is read. Units step by 1024: 1023 stays in bytes, 2048 / 1024
    // gives 2.0 KB, and 1024 * 1024 * 1024 gives 1.00 GB, with two decimals where KB has one.
    DataFigures f;
    f.messages = 0;
    f.dataPath = "/d";
    f.downloadsPath = "/custom/dl";
    f.cachePath = "/c";
    f.data = {2048, 3};
    f.downloads = {1023, 1};
    f.cache = {1073741824, 12};
    const auto lines = dataStatsLines(f);
    EXPECT_EQ(lines[0], "聊天记录：共 0 条（保存在本机，重启后仍在）");
    EXPECT_EQ(lines[1], "程序数据：/d（2.0 KB，3 个文件）");
    EXPECT_EQ(lines[2], "下载文件：/custom/dl（1023 B，1 个文件）");
    EXPECT_EQ(lines[3], "缓存数据：/c（1.00 GB，12 个文件）");
}

}  // namespace
