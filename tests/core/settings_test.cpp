/*
 * Checks how settings text turns into the process-wide settings globals and back. The table cases
 * reset the globals, apply a text and compare a snapshot of all seven values, so a line that
 * changes the wrong setting fails too. The write tests go from globals to text, one of them
 * through a real file in a private home. The globals outlive each test, so a test first puts them
 * back to their defaults.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "tests/core/settings_reset.h"
#include "tests/core/temp_home.h"

namespace {

// The member defaults equal what resetSettingsGlobals() sets, so {} means "nothing was taken from
// the text" and a case names only the fields that differ.
struct Snapshot {
    std::string name{}, cid{};
    int64_t av = 0;
    bool hasAvatar = false;
    bool notify = true;
    std::string downloadDir{};
    std::set<std::string> ips{};
    bool operator==(const Snapshot&) const = default;
};

// The values are positional and must follow the member order of Snapshot; swapping name and cid
// would still compile.
Snapshot current() {
    return {g_myName.get(),     g_myCid,         g_myAvVer.load(),
            g_hasAvatar.load(), g_notify.load(), g_customDownloadDir.get(),
            g_manualIps.get()};
}

// The reset comes first because applying a text leaves absent keys alone and adds addresses to the
// set, so values of an earlier case would show up in this one.
Snapshot read(std::string_view text) {
    resetSettingsGlobals();
    applySettingsText(text);
    return current();
}

struct ReadCase {
    const char* what;
    std::string text;
    Snapshot expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, GivesTheExpectedGlobals) {
    EXPECT_EQ(read(GetParam().text), GetParam().expected) << GetParam().what;
}

const Snapshot kFull{"张三", "c1", 7, true, false, "/srv/in", {"10.0.0.1", "10.0.0.2"}};

// Unknown flag values fall back to the default: notify stays on for "yes", hasAvatar stays off for
// "true". Keys match exactly, so "Name" and " name" are both skipped. The cases get numbered names
// because gtest allows no spaces in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    ::testing::Values(
        ReadCase{"line feeds",
                 "name=张三\ncid=c1\nav=7\nhasAvatar=1\nnotify=0\ndownloadDir=/srv/in\n"
                 "manualIps=10.0.0.2,10.0.0.1\n",
                 kFull},
        ReadCase{"carriage return line feeds read the same",
                 "name=张三\r\ncid=c1\r\nav=7\r\nhasAvatar=1\r\nnotify=0\r\ndownloadDir=/srv/in\r\n"
                 "manualIps=10.0.0.2,10.0.0.1\r\n",
                 kFull},
        ReadCase{"empty file keeps the defaults", "", {}},
        ReadCase{"notify=yes keeps notifications on", "notify=yes\n", {}},
        ReadCase{"notify=0 turns them off", "notify=0", {.notify = false}},
        ReadCase{"hasAvatar=true is no avatar", "hasAvatar=true\n", {}},
        ReadCase{"only the first = splits", "name=a=b\n", {.name = "a=b"}},
        ReadCase{"empty manualIps", "manualIps=\n", {}},
        ReadCase{"doubled and trailing commas add nothing",
                 "manualIps=,1.1.1.1,,2.2.2.2,\n",
                 {.ips = {"1.1.1.1", "2.2.2.2"}}},
        ReadCase{"a second manualIps line adds its pieces",
                 "manualIps=1.1.1.1\nmanualIps=2.2.2.2\n",
                 {.ips = {"1.1.1.1", "2.2.2.2"}}},
        ReadCase{"the later of two names wins", "name=a\nname=b\n", {.name = "b"}},
        ReadCase{"lines without = and unknown keys are skipped",
                 "garbage\nName=x\n name=y\nfoo=bar\ncid=c\n",
                 {.cid = "c"}},
        ReadCase{"lenient av", "av= -12x\n", {.av = -12}},
        ReadCase{"only one trailing carriage return is removed", "name=x\r\r\n", {.name = "x\r"}},
        ReadCase{"no final line feed", "name=last", {.name = "last"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SettingsRead, ReadsOnlyTheFirst4095Bytes) {
    TempHome home;
    resetSettingsGlobals();
    // The cut falls inside the second address, which is then taken as cut.
    const std::string tail = "name=n\nmanualIps=1.1.1.1,2.2.2.2\n";
    const size_t fillerSize = 4095 - 3 - tail.find("2.2.2.2");
    const std::string text = std::string(fillerSize - 1, '#') + "\n" + tail;
    ASSERT_EQ(text.find("2.2.2.2") + 3, 4095u);
    ASSERT_TRUE(writeFileAtomic(settingsPath(), text));
    loadSettings();
    EXPECT_EQ(g_myName.get(), "n");
    EXPECT_EQ(g_manualIps.get(), (std::set<std::string>{"1.1.1.1", "2.2"}));

    // The limit also holds for text applied without a file: "name=" takes 5 bytes, which leaves
    // 4090 for the value.
    EXPECT_EQ(read("name=" + std::string(5000, 'x')).name, std::string(4090, 'x'));
}

TEST(SettingsWrite, AllSevenKeysInOrder) {
    resetSettingsGlobals();
    EXPECT_EQ(settingsText(),
              "name=\ncid=\nav=0\nhasAvatar=0\nnotify=1\ndownloadDir=\nmanualIps=\n");
    read(
        "manualIps=10.0.0.9,10.0.0.10,1.2.3.4\nname=李四\nnotify=0\nav=42\nhasAvatar=1\ncid=ab\n"
        "downloadDir=/d\n");
    const std::string written =
        "name=李四\ncid=ab\nav=42\nhasAvatar=1\nnotify=0\ndownloadDir=/d\n"
        "manualIps=1.2.3.4,10.0.0.10,10.0.0.9\n";
    EXPECT_EQ(settingsText(), written);
    EXPECT_EQ(read(written), read(settingsText()));
}

TEST(SettingsWrite, SaveReplacesTheFileAndLoadReadsItBack) {
    TempHome home;
    read("name=王五\ncid=0123\nmanualIps=10.1.1.1\n");
    ASSERT_TRUE(saveSettings());
    EXPECT_EQ(readFileBytes(settingsPath()), settingsText());
    EXPECT_FALSE(fileExists(settingsPath() + ".tmp"));
    // Kept as a copy, since settingsText() is built from the globals that the next line resets.
    const std::string saved = settingsText();
    resetSettingsGlobals();
    loadSettings();
    EXPECT_EQ(settingsText(), saved);
}

TEST(SettingsRead, MissingFileKeepsTheDefaults) {
    TempHome home;
    resetSettingsGlobals();
    loadSettings();
    EXPECT_EQ(current(), Snapshot{});
}

}  // namespace

// Values no run could have written are replaced at start-up: a cid that is
// not 24 lowercase hex digits, a name with control characters.
TEST(Settings, RepairReplacesWhatNoRunWrites) {
    struct Case {
        const char* what;
        std::string cid, name;
        bool changed, keepsCid;
        std::string fixedName;
    };
    // Each control character becomes a space, so the tab and the escape give "Li Lei [31m", and a
    // space left at the end is dropped, so "Li\r" gives "Li".
    const Case cases[] = {
        {"sound", "0123456789abcdef01234567", "Li Lei", false, true, "Li Lei"},
        {"upper case", "0123456789ABCDEF01234567", "Li", true, false, "Li"},
        {"short", "0123", "Li", true, false, "Li"},
        {"empty", "", "Li", true, false, "Li"},
        {"not hex", "0123456789abcdef0123456z", "Li", true, false, "Li"},
        {"tab and escape", "0123456789abcdef01234567", "Li\tLei\x1b[31m", true, true, "Li Lei [31m"},
        {"carriage return at the end", "0123456789abcdef01234567", "Li\r", true, true, "Li"},
    };
    for (const Case& c : cases) {
        resetSettingsGlobals();
        // Set directly, because reading the values from a settings text would already drop the
        // final carriage return of the last case.
        g_myCid = c.cid;
        g_myName.set(c.name);
        EXPECT_EQ(repairSettingsValues(), c.changed) << c.what;
        if (c.keepsCid) {
            EXPECT_EQ(g_myCid, c.cid) << c.what;
        }
        // Checked for kept and replaced cids alike; for a new one only the form is known, not the
        // digits.
        EXPECT_EQ(g_myCid.size(), 24u) << c.what;
        EXPECT_EQ(g_myCid.find_first_not_of("0123456789abcdef"), std::string::npos) << c.what;
        EXPECT_EQ(g_myName.get(), c.fixedName) << c.what;
    }
    resetSettingsGlobals();
}
