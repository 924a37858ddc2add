// Clearing everything: the node empties its folders while a reception and
// history writes are under way, then a fresh copy starts with nothing old.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The copy the reset starts is no child of the test: it is ended by pid.
struct EndsProcess {
    pid_t pid = -1;
    ~EndsProcess() {
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_directory()) found.push_back(it->path().string());
    return found;
}

}  // namespace

TEST(LabDataReset, EverythingGoesAndAFreshCopyStarts) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    for (LabNode* n : {&a, &b})
        ASSERT_TRUE(n->waitFor(
            [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; }, 5s));

    // Something of everything: a finished download, history, a message of our own.
    const std::string small = lab.dir() + "/small.txt";
    { std::ofstream(small) << "downloaded"; }
    b.send({{"cmd", "sendfile"}, {"conv", a.cid()}, {"path", small}});
    auto got = a.waitFor([](const Event& e) { return e.view("event") == "message" && e.view("kind") == "file"; }, 5s);
    ASSERT_TRUE(got);
    ASSERT_TRUE(fs::exists(got->get("filePath")));
    a.send({{"cmd", "send"}, {"conv", "public"}, {"text", "mine"}});
    ASSERT_TRUE(a.waitForEvent("sent", 5s));

    // A reception left half done by a sender from the third host.
    int sock = -1;
    ASSERT_TRUE(lab.inHost(2, [&] {
        JsonPairs h = rawChatHeader("0123456789abcdef01234567", "X", "", "");
        setMember(h, "kind", "file");
        setMember(h, "fileName", "half.bin");
        setMember(h, "fileSize", std::to_string(8 << 20));
        sock = connectTo(a.ip(), a.port());
        if (sock >= 0) sendAllSock(sock, buildJson(h) + "\n" + std::string(2 << 20, 'h'));
    }));
    ASSERT_GE(sock, 0);
    ASSERT_TRUE(a.waitFor([](const Event& e) { return e.view("event") == "progress" && e.view("active") == "1"; }, 5s));

    // Messages still arriving, each rewriting the history.
    const size_t mark = a.eventCount();
    for (int i = 0; i < 20; ++i) b.send({{"cmd", "send"}, {"conv", a.cid()}, {"text", "late " + std::to_string(i)}});
    ASSERT_TRUE(a.waitFor([](const Event& e) { return e.view("event") == "message" && e.view("text") == "late 0"; }, 5s, mark));

    const std::string oldCid = a.cid();
    const size_t beforeReset = a.eventCount();
    a.send({{"cmd", "clear"}, {"what", "all"}});
    auto restart = a.waitForEvent("restart", 10s, beforeReset);
    ASSERT_TRUE(restart);
    EndsProcess fresh{static_cast<pid_t>(restart->getInt("pid"))};
    ASSERT_GT(fresh.pid, 0);
    EXPECT_EQ(restart->get("args"), "--restart --name A");
    auto question = a.waitForEvent("question", 1s, beforeReset);
    ASSERT_TRUE(question);
    EXPECT_NE(question->get("text").find("此操作不可恢复"), std::string::npos);

    auto ready = a.waitForEvent("ready", 20s, beforeReset);
    closeSock(sock);
    ASSERT_TRUE(ready);
    EXPECT_NE(ready->get("cid"), oldCid);
    EXPECT_EQ(ready->get("name"), "A");

    // The new copy's own settings are all there is.
    const std::vector<std::string> data = filesBelow(ready->get("data"));
    ASSERT_EQ(data.size(), 1u) << testing::PrintToString(data);
    EXPECT_EQ(fs::path(data[0]).filename(), "settings.txt");
    EXPECT_TRUE(filesBelow(ready->get("downloads")).empty());
    EXPECT_TRUE(filesBelow(ready->get("cache")).empty());
    const size_t beforeStore = a.eventCount();
    a.send({{"cmd", "store"}, {"conv", "public"}});
    auto store = a.waitForEvent("store", 5s, beforeStore);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("total"), "0");

}
