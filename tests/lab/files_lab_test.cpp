// Files between lab nodes: intact bodies, free names, progress rows, and
// what a broken transfer leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "core/files.h"
#include "platform/image.h"
#include "platform/socket.h"
#include "tests/core/files_in.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string patterned(size_t n) {
    std::string s(n, '\0');
    // The cast keeps the low eight bits. The first term repeats every 256 bytes, and the second
    // changes every 2048: byte 0 is 0, byte 2048 is 1. Neighbouring blocks therefore differ, and a
    // body with blocks swapped or lost does not compare equal.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return s;
}

bool seesPeers(LabNode& n, int count) {
    return bool(n.waitFor(
        [&](const Event& e) { return e.view("event") == "users" && e.getInt("count") == count; },
        5s));
}

auto fileMessage(const std::string& name) {
    // The name is captured by value because the predicate outlives the argument it was made from.
    return [name](const Event& e) {
        return e.view("event") == "message" && e.view("fileName") == name;
    };
}

auto rowEnd(const std::string& key) {
    return [key](const Event& e) {
        return e.view("event") == "progress" && e.view("key") == key && e.view("active") == "0";
    };
}

// The end of a reception's row: its key is "recv:", a serial, ":" and the name.
auto receiveRowEnd(const std::string& name) {
    return [name](const Event& e) {
        // For "half.bin" and the key "recv:7:half.bin", 15 - 8 - 1 = 6, and the rest from there is
        // ":half.bin". The size check comes first so that the subtraction cannot wrap below zero.
        // Including the colon stops "half.bin" from matching a row for "other-half.bin".
        const std::string key = e.get("key");
        return e.view("event") == "progress" && e.view("active") == "0" &&
               key.rfind("recv:", 0) == 0 && key.size() > name.size() &&
               key.compare(key.size() - name.size() - 1, std::string::npos, ":" + name) == 0;
    };
}

}  // namespace

TEST(LabFiles, ArriveIntactWithNumberedNamesAndEndedRows) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    // The odd 123 bytes make the last piece a short one, so a lost or padded tail shows in the
    // comparison.
    const std::string body = patterned(5 * 1048576 + 123);
    const std::string path = a.root() + "/report.pdf";
    ASSERT_TRUE(writeFileAtomic(path, body));

    // The message keeps the sender's name each time; only the name on disk gets a number. That is
    // why the wait below looks for "report.pdf" in all three rounds, and the stored path is
    // compared with this list.
    const char* stored[] = {"report.pdf", "report (1).pdf", "report (2).pdf"};
    size_t from = 0;
    for (const char* name : stored) {
        a.send({{"cmd", "sendfile"}, {"conv", b.cid()}, {"path", path}, {"photo", "0"}});
        auto got = b.waitFor(fileMessage("report.pdf"), 20s, from);
        ASSERT_TRUE(got) << name;
        // The next search starts behind this message, or the second round would find the first
        // arrival again. Each round waits for its file before sending the next, so the numbers
        // come in a fixed order.
        from = b.eventCount();
        EXPECT_EQ(got->get("conv"), a.cid());
        EXPECT_EQ(got->get("kind"), "file");
        EXPECT_EQ(got->getInt("fileSize"), static_cast<int64_t>(body.size()));
        EXPECT_EQ(fs::path(got->get("filePath")).filename().string(), name);
        EXPECT_EQ(readFileBytes(got->get("filePath")), body);
    }
    EXPECT_TRUE(b.waitFor(receiveRowEnd("report.pdf"), 5s));
    auto sentRow = a.waitFor(
        [](const Event& e) { return e.view("event") == "progress" && e.view("active") == "1"; },
        5s);
    ASSERT_TRUE(sentRow);
    EXPECT_EQ(sentRow->get("label"), "发送 report.pdf");
    // The key comes from a row seen active, which ties the end to that same transfer.
    EXPECT_TRUE(a.waitFor(rowEnd(sentRow->get("key")), 5s));
    EXPECT_EQ(filesIn(b.root() + "/cache/Parlora"), 0u);
}

TEST(LabFiles, ABrokenBodyLeavesNoTemporaryFile) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 1, "B");
    ASSERT_GT(b.port(), 0);
    // The header below announces 10 MiB and only these 2 MiB follow, so the reception cannot
    // complete.
    const std::string part = patterned(2 * 1048576);
    ASSERT_TRUE(lab.inHost(0, [&] {
        JsonPairs h = rawChatHeader("0123456789abcdef01234567", "X", "public", "");
        setMember(h, "kind", "file");
        setMember(h, "fileName", "half.bin");
        setMember(h, "fileSize", std::to_string(10 * 1048576));
        // The sender dies in the middle: its side closes after a part of the body.
        EXPECT_TRUE(sendRawMessage(b.ip(), b.port(), h, part));
    }));
    EXPECT_TRUE(b.waitFor(receiveRowEnd("half.bin"), 10s));
    // This absence check comes after the row has ended. Before that, a missing message would only
    // mean that the reception was still running.
    EXPECT_FALSE(b.waitFor(fileMessage("half.bin"), 200ms));
    EXPECT_EQ(filesIn(b.root() + "/cache/Parlora"), 0u);
    EXPECT_FALSE(fileExists(b.root() + "/downloads/parlora/half.bin"));
}

TEST(LabFiles, FiftyFilesAtOnceAllArrive) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    const std::string body = patterned(300 * 1024);
    // All files are written before the first command, so that disk work does not space out the
    // sends.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(writeFileAtomic(a.root() + "/f" + std::to_string(i) + ".bin", body));
    for (int i = 0; i < 50; ++i)
        a.send({{"cmd", "sendfile"},
                {"conv", b.cid()},
                {"path", a.root() + "/f" + std::to_string(i) + ".bin"},
                {"photo", "0"}});
    std::set<std::string> names;
    EXPECT_TRUE(b.waitFor(
        [&](const Event& e) {
            // A name counts only if its stored bytes are right, and the set counts it once. A
            // damaged or repeated file therefore leaves the count below 50, and the wait runs out.
            if (e.view("event") == "message" && readFileBytes(e.get("filePath")) == body)
                names.insert(e.get("fileName"));
            return names.size() == 50;
        },
        30s));
    EXPECT_EQ(names.size(), 50u);
}

namespace {

// `size` is only what the header announces. Tests that need an unfinished reception send fewer
// bytes than this.
JsonPairs fileHeader(const std::string& name, size_t size) {
    JsonPairs h = rawChatHeader("0123456789abcdef01234567", "X", "public", "");
    setMember(h, "kind", "file");
    setMember(h, "fileName", name);
    setMember(h, "fileSize", std::to_string(size));
    return h;
}

bool isReceiveRow(const Event& e, const std::string& name, bool active) {
    // The key is matched as in receiveRowEnd, by prefix and by colon and name at the end, but the
    // caller chooses between a running and an ended row.
    const std::string key = e.get("key");
    return e.view("event") == "progress" && e.view("active") == (active ? "1" : "0") &&
           key.rfind("recv:", 0) == 0 && key.size() > name.size() &&
           key.compare(key.size() - name.size() - 1, std::string::npos, ":" + name) == 0;
}

}  // namespace

// Two receptions of one name at the same time: each has a row of its own,
// and each row ends with its own reception.
TEST(LabFiles, ParallelReceptionsOfOneNameHaveRowsOfTheirOwn) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 1, "B");
    ASSERT_GT(b.port(), 0);
    const size_t size = 4 * 1048576;
    const std::string body = patterned(size);
    const std::string header = buildJson(fileHeader("same.bin", size)) + "\n";
    ASSERT_TRUE(lab.inHost(0, [&] {
        int s1 = connectTo(b.ip(), b.port()), s2 = connectTo(b.ip(), b.port());
        // Each connection first gets 2 of its 4 MiB. Neither reception can finish until the test
        // has seen two different row keys, which proves that they overlap.
        ASSERT_TRUE(sendAllSock(s1, header + body.substr(0, size / 2)));
        ASSERT_TRUE(sendAllSock(s2, header + body.substr(0, size / 2)));
        std::set<std::string> rows;
        EXPECT_TRUE(b.waitFor(
            [&](const Event& e) {
                if (isReceiveRow(e, "same.bin", true)) rows.insert(e.get("key"));
                return rows.size() == 2;
            },
            10s));
        EXPECT_TRUE(sendAllSock(s1, body.substr(size / 2)));
        EXPECT_TRUE(sendAllSock(s2, body.substr(size / 2)));
        closeSock(s1);
        closeSock(s2);
    }));
    // Row ends and messages may come in any order, so one pass gathers both. Sets are used so that
    // a shared key or a shared path would leave a count at 1 and fail the wait.
    std::set<std::string> ended, paths;
    EXPECT_TRUE(b.waitFor(
        [&](const Event& e) {
            if (isReceiveRow(e, "same.bin", false)) ended.insert(e.get("key"));
            if (e.view("event") == "message") paths.insert(e.get("filePath"));
            return ended.size() == 2 && paths.size() == 2;
        },
        20s));
    for (const std::string& p : paths) EXPECT_EQ(readFileBytes(p), body) << p;
}

// When the downloads folder cannot take a file, the user is told where it
// is, each reception keeps its own file, and the next start keeps them too.
TEST(LabFiles, AnUnusableDownloadsFolderKeepsEachFileAndSaysWhere) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 1, "B");
    ASSERT_GT(b.port(), 0);
    std::error_code ec;
    fs::remove_all(b.downloads(), ec);
    // A plain file now holds the folder's path, so nothing can be stored below it and no folder
    // can be created there.
    ASSERT_TRUE(writeFileAtomic(b.downloads(), "a file where the folder should be"));
    const std::vector<std::string> bodies = {"first", "second"};
    // The bodies go out one after the other, because got[i] is compared with bodies[i] further
    // down.
    for (const std::string& body : bodies)
        ASSERT_TRUE(lab.inHost(0, [&] {
            EXPECT_TRUE(sendRawMessage(b.ip(), b.port(), fileHeader("kept.txt", body.size()), body,
                                       true));
        }));
    std::vector<Event> got;
    ASSERT_TRUE(b.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "message") got.push_back(e);
            return got.size() == 2;
        },
        10s));
    EXPECT_NE(got[0].get("filePath"), got[1].get("filePath"));
    size_t toasts = 0;
    // Each comparison adds 0 or 1. Looking for the folder's path instead of the full wording keeps
    // the count independent of the rest of the text.
    for (const Event& e : b.events())
        toasts += e.view("event") == "toast" &&
                  e.get("text").find(b.downloads()) != std::string::npos;
    EXPECT_EQ(toasts, 2u);
    // SIGKILL cannot be handled, so no exit code runs and the files stay as the reception left
    // them. The loop gives the process up to 100 x 20 ms, two seconds, to be gone.
    b.kill(SIGKILL);
    for (int i = 0; i < 100 && !b.exited(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(b.exited());
    // A new start on the same folders must leave both files in place; their bytes are read again
    // after it.
    EXPECT_EQ(b.runAgain(lab, 1), 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(readFileBytes(got[i].get("filePath")), bodies[i]) << got[i].get("filePath");
    }
}

// A reception cut short by a crash leaves its partial file; the next start
// removes it.
TEST(LabFiles, PartialReceptionsOfAnEarlierRunGoAtStart) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 1, "B");
    ASSERT_GT(b.port(), 0);
    const size_t size = 8 * 1048576;
    // The sender holds its connection open until this is set. If it closed earlier, the node could
    // end the reception itself, and the test would no longer show what a crash leaves.
    std::atomic<bool> crashed{false};
    std::thread sender = lab.spawnInHost(0, [&] {
        int s = connectTo(b.ip(), b.port());
        sendAllSock(s, buildJson(fileHeader("cut.bin", size)) + "\n" + patterned(size / 4));
        while (!crashed) std::this_thread::sleep_for(10ms);
        closeSock(s);
    });
    // This is an EXPECT because an ASSERT would leave the test with `sender` still joinable, and
    // destroying such a thread ends the whole program. The first ASSERT after the thread starts
    // comes behind the join.
    EXPECT_TRUE(b.waitFor([](const Event& e) { return isReceiveRow(e, "cut.bin", true); }, 10s));
    b.kill(SIGKILL);
    for (int i = 0; i < 100 && !b.exited(); ++i) std::this_thread::sleep_for(20ms);
    // Set before the join, which would otherwise wait forever for the sender's loop.
    crashed = true;
    sender.join();
    ASSERT_TRUE(b.exited());
    EXPECT_EQ(filesIn(b.cache()), 1u);  // the partial file
    EXPECT_EQ(b.runAgain(lab, 1), 0);
    EXPECT_EQ(filesIn(b.cache()), 0u);
}

// A 64 x 64 picture padded to 70 MB, sent as a photo: both sides keep it as a
// file card without a preview size, and neither reads it to decode it.
TEST(LabFiles, APaddedPhotoPastTheLimitIsAFileCard) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    const std::string path = a.root() + "/padded.png";
    ASSERT_TRUE(newBitmap(64, 64).save(QString::fromStdString(path), "PNG"));
    // Growing a file with truncate appends zero bytes, so the PNG header still says 64 x 64 while
    // the file is 70 x 1048576 = 73400320 bytes. Only the byte size can put it past a limit, not
    // the dimensions.
    ASSERT_EQ(::truncate(path.c_str(), 70 << 20), 0);
    a.send({{"cmd", "sendfile"}, {"conv", b.cid()}, {"path", path}, {"photo", "1"}});
    auto got = b.waitFor(fileMessage("padded.png"), 30s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get("kind"), "photo");
    for (LabNode* n : {&a, &b}) {
        const size_t mark = n->eventCount();
        // Each node files the conversation under the other's id, so A is asked for B's and B for
        // A's.
        n->send({{"cmd", "store"}, {"conv", n == &a ? b.cid() : a.cid()}});
        auto stored = n->waitForEvent("stored", 5s, mark);
        ASSERT_TRUE(stored) << n->ip();
        EXPECT_EQ(stored->get("thumbW"), "0") << n->ip();
        EXPECT_EQ(stored->get("thumbH"), "0") << n->ip();
    }
}

// A normal quit, by command or by signal, in the middle of two receptions:
// their partial files go with the program, not at the next start.
TEST(LabFiles, QuittingRemovesThePartialFilesOfReceptionsItEnds) {
    LAB_REQUIRED();
    struct Case {
        const char* how;
        std::function<void(LabNode&)> quit;
    };
    const Case cases[] = {
        {"quit command",
         [](LabNode& n) {
             n.send({{"cmd", "quit"}});
         }},
        {"SIGTERM", [](LabNode& n) { n.kill(SIGTERM); }},
        {"SIGINT", [](LabNode& n) { n.kill(SIGINT); }},
    };
    const size_t size = 8 * 1048576;
    for (const Case& c : cases) {
        // Each case ends its node, so each gets a new lab and starts with an empty cache.
        Lab lab(2);
        LabNode b(lab, 1, "B");
        ASSERT_GT(b.port(), 0);
        std::atomic<bool> quit{false};
        std::vector<std::thread> senders;
        // `name` is captured by value since the loop variable changes while the threads run. The
        // rest is captured by reference and must live until the joins below.
        for (const char* name : {"one.bin", "two.bin"})
            senders.push_back(lab.spawnInHost(0, [&, name] {
                int s = connectTo(b.ip(), b.port());
                sendAllSock(s, buildJson(fileHeader(name, size)) + "\n" + patterned(size / 4));
                while (!quit) std::this_thread::sleep_for(10ms);
                closeSock(s);
            }));
        for (const char* name : {"one.bin", "two.bin"})
            EXPECT_TRUE(b.waitFor([&](const Event& e) { return isReceiveRow(e, name, true); }, 10s))
                << c.how << " " << name;
        // Two files must be there before the quit, or finding none afterwards would prove nothing.
        EXPECT_EQ(filesIn(b.cache()), 2u) << c.how;
        c.quit(b);
        for (int i = 0; i < 250 && !b.exited(); ++i) std::this_thread::sleep_for(20ms);
        // The senders let go only after the node has exited or five seconds (250 x 20 ms) have
        // passed. Closing sooner would break the receptions, and the cleanup could then come from
        // that and not from the quit.
        quit = true;
        for (std::thread& t : senders) t.join();
        ASSERT_TRUE(b.exited()) << c.how;
        EXPECT_EQ(filesIn(b.cache()), 0u) << c.how;
    }
}
