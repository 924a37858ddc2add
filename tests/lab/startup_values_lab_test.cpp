// What a start finds on disk from an earlier run or another hand: a cid that
// is not one, a name with control characters, folders open to others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "core/files.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// Gives 0 when stat fails, so a missing folder cannot pass for one of mode 0700.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Takes the first "key=" found anywhere in the text, so the key must not also end an earlier key
// or occur in an earlier value. Without a final newline the count is huge and substr stops at the
// end of the text.
std::string valueOf(const std::string& settings, const std::string& key) {
    const size_t at = settings.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + key.size() + 1;
    return settings.substr(start, settings.find('\n', start) - start);
}

}  // namespace

TEST(LabStartupValues, AreRepairedAndSaved) {
    LAB_REQUIRED();
    Lab lab(1);
    LabNode n(lab, 0, "N");
    ASSERT_FALSE(n.cid().empty());
    n.kill(SIGKILL);
    // The process must be gone before settings.txt is replaced, or it could still write over the
    // planted values. The wait lasts at most 100 × 20 ms = 2 s.
    for (int i = 0; i < 100 && !n.exited(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(n.exited());
    const std::string data = n.root() + "/data/parlora", cache = n.cache();
    const std::string settings = data + "/settings.txt";
    ASSERT_TRUE(writeFileAtomic(settings, "name=Bad\tName\x1b[1m\ncid=NOT-A-CID\n"));
    for (const std::string& dir : {data, cache}) ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(n.runAgain(lab, 0), 0);
    const std::string saved = readFileBytes(settings).value_or("");
    const std::string cid = valueOf(saved, "cid");
    EXPECT_EQ(cid.size(), 24u) << saved;
    EXPECT_EQ(cid.find_first_not_of("0123456789abcdef"), std::string::npos) << saved;
    // The tab and the escape byte each became one space; the printable [1m stayed.
    EXPECT_EQ(valueOf(saved, "name"), "Bad Name [1m");
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(cache), 0700u);
}
