// The node as an ordinary user (not root, whom a mode of 000 does not stop)
// meets its own files unreadable: a history.txt is never written over and
// the messages of that run come back once it reads again; a settings.txt or
// groups.txt stops the start instead of giving a new identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/entities.h"
#include "core/files.h"
#include "storage/history_codec.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
const std::string kCid = "00001111222233334444aaaa";

// The folders of a node run by the nobody user, with its data folder filled
// by `files` (name, bytes) before the start.
std::string nobodysRoot(const Lab& lab,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    ::chmod(lab.dir().c_str(), 0711);  // nobody passes through the lab's folder
    const std::string root = lab.dir() + "/nobody";
    for (const char* sub :
         {"", "/home", "/data", "/data/parlora", "/cache", "/config", "/run", "/downloads"})
        fs::create_directories(root + sub);
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(writeFileAtomic(root + "/data/parlora/" + name, bytes)) << name;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    EXPECT_EQ(::chown(root.c_str(), kNobody, kNobody), 0);
    return root;
}

// `env` runs the first word that is no assignment: the node then starts
// through setpriv, as nobody (keeping the signal that ends it with the test).
const std::vector<std::string> kAsNobody = {"setpriv",        "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--pdeathsig",   "keep"};

std::string dataFile(const std::string& root, const std::string& name) {
    return root + "/data/parlora/" + name;
}

std::string historyOf(int n) {
    std::string lines;
    for (int i = 0; i < n; ++i) {
        Msg m;
        m.mid = "old-" + std::to_string(i);
        m.cid = "bbbbbbbbbbbbbbbbbbbbbbbb";
        m.name = "Bea";
        m.text = "message " + std::to_string(i) + " from before";
        m.time = "09:05";
        lines += encodeHistoryLine(m);
    }
    return lines;
}

bool waitExited(LabNode& node) {
    for (int i = 0; i < 100 && !node.exited(); ++i) std::this_thread::sleep_for(50ms);
    return node.exited();
}

size_t lineCount(const std::string& bytes) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

}  // namespace

// 50 messages in a history.txt of mode 000: the node says so, keeps running,
// and a message each way goes to history.recovered.txt; history.txt is left
// byte for byte. Once readable again, the next start has all 52.
TEST(LabUnreadableFiles, HistoryWithoutPermissionIsKeptAndMergedLater) {
    LAB_REQUIRED();
    Lab lab(2);
    const std::string old = historyOf(50);
    const std::string root =
        nobodysRoot(lab, {{"settings.txt", "name=A\ncid=" + kCid + "\n"}, {"history.txt", old}});
    const std::string history = dataFile(root, "history.txt");
    const std::string recovered = dataFile(root, "history.recovered.txt");
    ASSERT_EQ(::chmod(history.c_str(), 0), 0);
    {
        LabNode a(lab, 0, "A", root, kAsNobody);
        LabNode b(lab, 1, "B");
        ASSERT_EQ(a.cid(), kCid) << "the node did not start as nobody";
        const auto warning = a.waitForEvent("warning", 5s);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->get("file"), history);
        EXPECT_NE(warning->get("text").find("history.recovered.txt"), std::string::npos);
        ASSERT_TRUE(allOnline({&a, &b}));

        b.send({{"cmd", "send"}, {"conv", "public"}, {"text", "from B"}});
        ASSERT_TRUE(a.waitFor(
            [](const Event& e) {
                return e.view("event") == "message" && e.view("text") == "from B";
            },
            5s));
        a.send({{"cmd", "send"}, {"conv", "public"}, {"text", "from A"}});
        ASSERT_TRUE(a.waitForEvent("sent", 5s));
        a.send({{"cmd", "quit"}});
        ASSERT_TRUE(waitExited(a));
        bool toldOnStderr = false;
        for (const std::string& line : a.errorLines())
            toldOnStderr = toldOnStderr || line.find("cannot read " + history) != std::string::npos;
        EXPECT_TRUE(toldOnStderr);
    }
    struct stat st{};
    ASSERT_EQ(::stat(history.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_EQ(readFileBytes(history), old);
    const std::string kept = readFileBytes(recovered).value_or("");
    EXPECT_EQ(lineCount(kept), 2u);
    EXPECT_NE(kept.find("from B"), std::string::npos);
    EXPECT_NE(kept.find("from A"), std::string::npos);

    ASSERT_EQ(::chmod(history.c_str(), 0600), 0);
    LabNode again(lab, 0, "A", root, kAsNobody);
    again.send({{"cmd", "store"}, {"conv", "public"}});
    const auto store = again.waitForEvent("store", 5s);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getInt("total"), 52);
    EXPECT_EQ(again.waitForEvent("warning", 0ms), std::nullopt);
    again.send({{"cmd", "quit"}});
    ASSERT_TRUE(waitExited(again));
    EXPECT_EQ(readFileBytes(history), old + kept);
    EXPECT_FALSE(fs::exists(recovered));
}

struct RefusedCase {
    const char* what;
    std::string file;
    bool folder;  // else the file with mode 000
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.what;
}

class LabRefusedStart : public ::testing::TestWithParam<RefusedCase> {};

// The node does not start: no new identity, no lost groups, the file as it
// was; it says which file (a warning event, a line on standard error) and
// exits with 1.
TEST_P(LabRefusedStart, UnreadableSettingsOrGroupsStopTheStart) {
    LAB_REQUIRED();
    const RefusedCase& c = GetParam();
    Lab lab(1);
    const std::string settings = "name=A\ncid=" + kCid + "\n";
    const std::string groups =
        "{\"type\":\"group\",\"action\":\"state\",\"gid\":\"g1\",\"name\":\"adopted\"}\n";
    const std::string root = nobodysRoot(lab, {{"settings.txt", settings}, {"groups.txt", groups}});
    const std::string path = dataFile(root, c.file);
    if (c.folder) {
        fs::remove(path);
        ASSERT_TRUE(fs::create_directory(path));
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    } else {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    std::string command = "env HOME=" + root + "/home XDG_DATA_HOME=" + root +
                          "/data XDG_CACHE_HOME=" + root + "/cache XDG_CONFIG_HOME=" + root +
                          "/config XDG_RUNTIME_DIR=" + root + "/run";
    for (const std::string& word : kAsNobody) command += " " + word;
    command += std::string(" timeout 20 ") + PARLORA_PEER_PATH + " --name B < /dev/null > " +
               lab.dir() + "/out 2> " + lab.dir() + "/err";
    EXPECT_EQ(lab.run(0, command), 1);

    std::vector<Event> events;
    std::istringstream out(readFileBytes(lab.dir() + "/out").value_or(""));
    for (std::string line; std::getline(out, line);) events.push_back(parseJson(line));
    ASSERT_EQ(events.size(), 1u) << "only the warning, no ready";
    EXPECT_EQ(events[0].get("event"), "warning");
    EXPECT_EQ(events[0].get("file"), path);
    EXPECT_NE(readFileBytes(lab.dir() + "/err").value_or("").find("cannot read " + path),
              std::string::npos);

    EXPECT_EQ(fs::is_directory(path), c.folder);
    if (!c.folder) {
        ::chmod(path.c_str(), 0600);
    }
    const std::string other = c.file == "settings.txt" ? "groups.txt" : "settings.txt";
    EXPECT_EQ(readFileBytes(dataFile(root, other)), other == "settings.txt" ? settings : groups);
    if (!c.folder) {
        EXPECT_EQ(readFileBytes(path), c.file == "settings.txt" ? settings : groups);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LabRefusedStart,
    ::testing::Values(RefusedCase{"settings without permission", "settings.txt", false},
                      RefusedCase{"settings a folder", "settings.txt", true},
                      RefusedCase{"groups without permission", "groups.txt", false},
                      RefusedCase{"groups a folder", "groups.txt", true}));
