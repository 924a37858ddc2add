// settings.txt and groups.txt that exist but cannot be read: loading says
// which file and why, takes nothing from it, and no save replaces it until a
// later load reads it (the identity and the adopted groups are in there).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "groups/group_record.h"
#include "tests/core/read_faults.h"
#include "tests/core/settings_reset.h"
#include "tests/core/temp_home.h"

namespace {

namespace fs = std::filesystem;

void clearGroups() {
    std::lock_guard lock(g_groupsMu);
    g_groups.clear();
}

// Takes g_groupsMu itself, so a caller must not already hold it.
size_t groupCount() {
    std::lock_guard lock(g_groupsMu);
    return g_groups.size();
}

// One of the two files, with what a good copy of it holds.
struct DataFile {
    const char* name;
    // A function, not a string, because the case table is built before the test's private home
    // exists.
    std::function<std::string()> path;
    std::string bytes;
    // Gives the file and its error when it could not be read, and nothing when the load went well.
    std::function<std::optional<UnreadableFile>()> load;
    // Something that changes in the process, then the save that would write it.
    std::function<bool()> changeAndSave;
    // What a load of `bytes` gave, or nothing when the load took nothing.
    std::function<bool()> loadedIt;
    std::function<void()> reset;
};

// One line of groups.txt: a group whose owner is its only member.
std::string groupLine(const std::string& gid) {
    return "{\"type\":\"group\",\"action\":\"state\",\"gid\":\"" + gid +
           "\",\"name\":\"kept\",\"owner\":\"aaaaaaaaaaaaaaaaaaaaaaaa\",\"members\":"
           "\"aaaaaaaaaaaaaaaaaaaaaaaa\"}\n";
}

DataFile settingsFile() {
    return {"settings.txt",
            [] { return settingsPath(); },
            "name=老王\ncid=00001111222233334444aaaa\nav=3\nhasAvatar=0\nnotify=1\ndownloadDir=\n"
            "manualIps=10.77.0.9\n",
            [] { return loadSettings(); },
            [] {
                // The new name makes a successful save differ from the original bytes, which the
                // test checks at its end.
                g_myName.set("somebody else");
                return saveSettings();
            },
            [] { return g_myCid == "00001111222233334444aaaa" && g_myName.get() == "老王"; },
            resetSettingsGlobals};
}

DataFile groupsFile() {
    return {"groups.txt",
            [] { return appDataDir() + "/groups.txt"; },
            groupLine("g1") + groupLine("g2"),
            [] { return loadGroups(); },
            [] {
                {
                    // The inner block ends the lock before saveGroups() is called.
                    std::lock_guard lock(g_groupsMu);
                    // A third group makes loadedIt() false, as it wants exactly two, so the test
                    // asks loadedIt() before it calls this.
                    g_groups["g3"].gid = "g3";
                }
                return saveGroups();
            },
            [] { return groupCount() == 2; },
            clearGroups};
}

// How the file fails, and how it is mended.
struct Fault {
    const char* what;
    // The errno value that the load must report for this fault.
    int error;
    // Both steps get the faults and the path as arguments, since neither exists yet when the table
    // is built.
    std::function<void(ReadFaults&, const std::string& path)> breakIt;
    std::function<void(ReadFaults&, const std::string& path)> mendIt;
};

std::vector<Fault> faults() {
    const auto clear = [](ReadFaults& f, const std::string&) { f.clear(); };
    return {
        {"no permission", EACCES,
         [](ReadFaults& f, const std::string& path) { f.failOpen(path, EACCES); }, clear},
        {"a disk error after 10 bytes", EIO,
         [](ReadFaults& f, const std::string& path) { f.failReadsFrom(path, 10); }, clear},
        {"a folder in its place", EISDIR,
         [](ReadFaults&, const std::string& path) {
             // Moved aside rather than deleted, so that mending brings back the very same bytes.
             fs::rename(path, path + ".aside");
             fs::create_directory(path);
         },
         [](ReadFaults&, const std::string& path) {
             // Removes only an empty folder and throws otherwise, so anything a refused save had
             // left inside would fail the test here.
             fs::remove(path);
             fs::rename(path + ".aside", path);
         }},
    };
}

struct Case {
    DataFile file;
    Fault fault;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file.name << ", " << c.fault.what;
}

// Pairs each file with each fault: 2 files and 3 faults give 6 cases.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const DataFile& file : {settingsFile(), groupsFile()})
        for (const Fault& fault : faults()) out.push_back({file, fault});
    return out;
}

class UnreadableDataFile : public ::testing::TestWithParam<Case> {
  protected:
    // Loads of missing files, so that saves are allowed again in later tests.
    void TearDown() override {
        // The faults go first, or the loads below could still fail.
        faults_.clear();
        std::error_code ec;
        // remove_all also takes away a folder left in the file's place when a failed assertion
        // ended the test before mending.
        for (const std::string& path : {settingsPath(), appDataDir() + "/groups.txt"})
            fs::remove_all(path, ec);
        loadSettings();
        loadGroups();
        resetSettingsGlobals();
        clearGroups();
    }
    // Still in force during TearDown, so the paths there point into this test's own home.
    TempHome home_;
    ReadFaults faults_;
};

TEST_P(UnreadableDataFile, IsNeverReplacedAndReadsAgainOnceMended) {
    const DataFile& file = GetParam().file;
    const Fault& fault = GetParam().fault;
    const std::string path = file.path();
    // The good file must be written before the fault is set up, so that there is something to
    // lose.
    ASSERT_TRUE(writeFileAtomic(path, file.bytes));
    fault.breakIt(faults_, path);
    const bool folder = isDirectory(path);

    // Starts from defaults, so that whatever loadedIt() finds can only come from the load.
    file.reset();
    const auto unreadable = file.load();
    // Must stop the test on failure, because the next lines dereference the result.
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->path, path);
    EXPECT_EQ(unreadable->error, fault.error);
    EXPECT_FALSE(file.loadedIt()) << "nothing is taken from a file read in part";
    EXPECT_FALSE(file.changeAndSave());
    EXPECT_EQ(isDirectory(path), folder);
    // A folder has no bytes to compare; for that fault it is enough that the folder still stands
    // there.
    if (!folder) {
        EXPECT_EQ(readFileBytes(path), file.bytes);
    }

    fault.mendIt(faults_, path);
    // Drops the change that was made but not saved above; the extra group g3 would otherwise still
    // be in memory.
    file.reset();
    EXPECT_FALSE(file.load());
    EXPECT_TRUE(file.loadedIt());
    EXPECT_TRUE(file.changeAndSave()) << "a file that was read is saved again";
    // The bytes must differ now, because the save wrote the changed name or the third group.
    EXPECT_NE(readFileBytes(path), file.bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableDataFile, ::testing::ValuesIn(cases()));

// A missing file is the normal first start and must be told apart from a failed read, which blocks
// saving.
TEST(DataFileRead, MissingIsNotUnreadable) {
    TempHome home;
    const DataFileRead missing = readDataFile(home.path() + "/none.txt");
    EXPECT_TRUE(missing.missing);
    EXPECT_FALSE(missing.unreadable);
    ASSERT_TRUE(writeFileAtomic(home.path() + "/some.txt", "abcdef"));
    // The second argument limits the bytes read: 4 of the 6 come back as "abcd", and the cut does
    // not count as an error.
    const DataFileRead some = readDataFile(home.path() + "/some.txt", 4);
    EXPECT_FALSE(some.missing);
    EXPECT_FALSE(some.unreadable);
    EXPECT_EQ(some.bytes, "abcd");
}

}  // namespace
