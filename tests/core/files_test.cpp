/*
 * Runs the file helpers against real files in a temporary folder: atomic replacement, reading,
 * copying without overwriting, and the last part of a path. The failure cases first store known
 * bytes and read them back afterwards, so a damaged target would show. A missing file reads as
 * nullopt, which keeps it apart from an empty one.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "tests/core/temp_home.h"

namespace {

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporary) {
    TempHome dir;
    const std::string path = dir.path() + "/f.txt";
    ASSERT_TRUE(writeFileAtomic(path, "first"));
    ASSERT_TRUE(writeFileAtomic(path, "second, longer"));
    EXPECT_EQ(readFileBytes(path), "second, longer");
    EXPECT_FALSE(fileExists(path + ".tmp"));
    // The second argument caps the bytes read: 6 of the 14 give "second".
    EXPECT_EQ(readFileBytes(path, 6), "second");
    EXPECT_EQ(readFileBytes(dir.path() + "/missing"), std::nullopt);
}

// Each way a write can fail must leave the old file exactly as it was.
TEST(WriteFileAtomic, FailureKeepsTheOldFile) {
    TempHome dir;
    const std::string path = dir.path() + "/f.txt";
    ASSERT_TRUE(writeFileAtomic(path, "good"));

    // This form names the temporary itself; its folder does not exist, so the failure comes before
    // the target is replaced.
    EXPECT_FALSE(writeFileAtomic(path, dir.path() + "/no/such/dir/f.tmp", "bad"));
    EXPECT_EQ(readFileBytes(path), "good");

    // The disk fills up in the middle of the write (a file size limit stands in).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and the limit put back before anything is checked, because the limit
    // holds for the whole process, test output included. Only 8 of the 64 bytes fit.
    const bool wrote = writeFileAtomic(path, std::string(64, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(readFileBytes(path), "good");
    EXPECT_FALSE(fileExists(path + ".tmp"));

    // The target is a directory: the rename fails.
    makeDir(dir.path() + "/d");
    EXPECT_FALSE(writeFileAtomic(dir.path() + "/d", "x"));
    EXPECT_TRUE(isDirectory(dir.path() + "/d"));
    EXPECT_FALSE(fileExists(dir.path() + "/d.tmp"));
}

TEST(CopyFileNoOverwrite, NeverReplaces) {
    TempHome dir;
    const std::string a = dir.path() + "/a", b = dir.path() + "/b";
    ASSERT_TRUE(writeFileAtomic(a, "A"));
    EXPECT_TRUE(copyFileNoOverwrite(a, b));
    EXPECT_EQ(readFileBytes(b), "A");
    // The source now differs from the copy, so an overwrite would show as "A2".
    ASSERT_TRUE(writeFileAtomic(a, "A2"));
    EXPECT_FALSE(copyFileNoOverwrite(a, b));
    EXPECT_EQ(readFileBytes(b), "A");
    EXPECT_FALSE(copyFileNoOverwrite(dir.path() + "/missing", dir.path() + "/c"));
    EXPECT_FALSE(fileExists(dir.path() + "/c"));
}

TEST(BaseName, PartAfterTheLastSlash) {
    EXPECT_EQ(baseName("/a/b/c.jpg"), "c.jpg");
    EXPECT_EQ(baseName("c.jpg"), "c.jpg");
    EXPECT_EQ(baseName("/a/"), "");
}

}  // namespace
