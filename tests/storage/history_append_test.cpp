// How history.txt is written: appends for new messages, a rewrite for any
// other change, repair of what a crash during an append leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "tests/storage/history_fixture.h"

namespace {

uint64_t inodeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

void eraseAt(size_t at) {
    delete g_msgs[at];
    g_msgs.erase(g_msgs.begin() + static_cast<ptrdiff_t>(at));
}

// As the store removes: the history is told the indices first.
void toldEraseAt(const std::vector<size_t>& ascending) {
    historyRemoving(ascending);
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) eraseAt(*it);
}

// Replaces history.txt behind the writer's back (a new file, as an editor saves).
void replaceFileWith(const std::string& bytes) {
    ASSERT_TRUE(writeFileAtomic(historyPath(), historyPath() + ".other", bytes));
}

class HistoryAppend : public HistoryTest {
  protected:
    void saveAndCheck(const char* what) {
        saveHistory();
        ASSERT_TRUE(flushHistory()) << what;
        ASSERT_EQ(fileText(), expectedFile()) << what;
    }
};

// New messages go to the end of the same file; a removal writes a new one.
TEST_F(HistoryAppend, AddingAppendsAndRemovingRewrites) {
    add(text("1", "one"));
    saveAndCheck("first save");
    const uint64_t first = inodeOf(historyPath());
    add(text("2", "two"));
    add(text("3", "three"));
    saveAndCheck("two added");
    EXPECT_EQ(inodeOf(historyPath()), first) << "appended in place";
    eraseAt(1);
    saveAndCheck("one removed");
    const uint64_t rewritten = inodeOf(historyPath());
    EXPECT_NE(rewritten, first) << "rewritten through history.tmp";
    EXPECT_FALSE(fileExists(historyTmpPath()));
    add(text("4", "four"));
    saveAndCheck("added after the rewrite");
    EXPECT_EQ(inodeOf(historyPath()), rewritten);
}

// Additions, removals anywhere (told to the history or found by its walk),
// restarts and saves taken several at once, in random order: the file is
// always what one full rewrite would give.
TEST_F(HistoryAppend, RandomChangesAndRestartsGiveTheFullRewriteBytes) {
    std::mt19937 rng(13);
    int next = 0;
    for (int round = 0; round < 500; ++round) {
        const int op = static_cast<int>(rng() % 25);
        if (op >= 20 && !g_msgs.empty()) {
            // Told: one message, or a random few, saved or not yet.
            std::vector<size_t> doomed;
            if (op < 22)
                doomed.push_back(rng() % g_msgs.size());
            else
                for (size_t i = 0; i < g_msgs.size(); ++i)
                    if (rng() % 4 == 0) doomed.push_back(i);
            toldEraseAt(doomed);
        } else if (op < 12 || g_msgs.empty()) {
            const int burst = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < burst; ++k, ++next)
                add(text(std::to_string(next),
                         "line " + std::to_string(next) + std::string(rng() % 40, 'y'),
                         next % 5 ? "public" : "group:g1"));
        } else if (op < 16) {
            eraseAt(rng() % g_msgs.size());
        } else if (op < 18) {
            std::erase_if(g_msgs, [&](Msg* m) {
                if (rng() % 5) return false;
                delete m;
                return true;
            });
        } else {
            saveHistory();
            reload();
        }
        if (rng() % 3) saveHistory();
        if (round % 25 == 0) saveAndCheck(("round " + std::to_string(round)).c_str());
    }
    saveAndCheck("end");
}

// Removals told to the history, several before one save, of saved messages
// and of ones added since the last save, and mixed with a removal it has to
// find itself.
TEST_F(HistoryAppend, ToldRemovalsBetweenSavesGiveTheFullRewriteBytes) {
    for (int i = 0; i < 8; ++i) add(text(std::to_string(i), "m" + std::to_string(i)));
    saveAndCheck("eight saved");
    toldEraseAt({2});
    toldEraseAt({0, 4});  // "0" and "5" as the store is now
    add(text("8", "unsaved"));
    add(text("9", "unsaved too"));
    toldEraseAt({static_cast<size_t>(g_msgs.size() - 2)});  // "8", never saved
    saveAndCheck("three saved and one unsaved told");
    toldEraseAt({g_msgs.size() - 1});
    eraseAt(0);  // not told: after this the history finds every removal itself
    toldEraseAt({1});
    saveAndCheck("told and untold together");
    toldEraseAt({0, 1, 2});
    saveAndCheck("all told");
    EXPECT_TRUE(g_msgs.empty());
}

// A crash during an append can leave the last line cut anywhere. The next
// start drops it or completes it, and the next message gets a line of its own.
TEST_F(HistoryAppend, TornLastLineIsRepairedAtLoadAndTheNextAppendStartsANewLine) {
    add(text("1", "one"));
    add(text("2", "two"));
    const std::string whole = expectedFile();
    Msg last = text("3", "the line being appended");
    const std::string torn = encodeHistoryLine(last);
    // Every few bytes, and each of the last ones (around the closing brace).
    std::vector<size_t> cuts;
    for (size_t cut = 1; cut + 4 < torn.size(); cut += 5) cuts.push_back(cut);
    for (size_t cut = torn.size() - 4; cut < torn.size(); ++cut) cuts.push_back(cut);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        discardStore();
        ASSERT_TRUE(writeFileAtomic(historyPath(), whole + torn.substr(0, cut)));
        loadHistory();
        ASSERT_TRUE(flushHistory());
        ASSERT_TRUE(g_msgs.size() == 2 || g_msgs.size() == 3) << g_msgs.size();
        EXPECT_EQ(g_msgs[0]->mid, "1");
        EXPECT_EQ(g_msgs[1]->mid, "2");
        if (g_msgs.size() == 3) {
            EXPECT_EQ(g_msgs[2]->conv, "public");
        }
        EXPECT_EQ(fileText(), expectedFile()) << "repaired at load";
        add(text("next", "after the crash"));
        saveAndCheck("appended");
        EXPECT_EQ(fileText().substr(fileText().size() - encodeHistoryLine(*g_msgs.back()).size()),
                  encodeHistoryLine(*g_msgs.back()));
    }
}

// Line ends from another system, blank lines and lines without a
// conversation are not what the encoder writes: the load leaves the file as
// a full rewrite would, and later appends follow on from that.
TEST_F(HistoryAppend, FileNotAsTheEncoderWritesItIsRewrittenAtLoad) {
    add(text("1", "one"));
    add(text("2", "two"));
    std::string crlf;
    for (const Msg* m : g_msgs) {
        std::string line = encodeHistoryLine(*m);
        line.insert(line.size() - 1, "\r");
        crlf += line + "\n{\"kind\":\"text\"}\n";
    }
    discardStore();
    ASSERT_TRUE(writeFileAtomic(historyPath(), crlf));
    loadHistory();
    ASSERT_TRUE(flushHistory());
    ASSERT_EQ(g_msgs.size(), 2u);
    EXPECT_EQ(fileText(), expectedFile());
    add(text("3", "three"));
    saveAndCheck("appended");
}

TEST_F(HistoryAppend, CleanFileIsNotWrittenAtLoad) {
    add(text("1", "one"));
    saveAndCheck("saved");
    const uint64_t inode = inodeOf(historyPath());
    reload();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(inodeOf(historyPath()), inode);
    EXPECT_EQ(fileText(), expectedFile());
}

// A file read in pieces: lines across the pieces' edges and one line longer
// than a piece load whole, stay in the file as they are, and appends follow.
TEST_F(HistoryAppend, LongFileAndLongLineLoadWhole) {
    for (int i = 0; i < 30000; ++i) add(text(std::to_string(i), std::string(i % 300, 'x')));
    add(text("long", std::string(9 << 20, 'y')));
    add(text("after", "z"));
    saveAndCheck("saved");
    const uint64_t inode = inodeOf(historyPath());
    const size_t count = g_msgs.size();
    reload();
    ASSERT_TRUE(flushHistory());
    ASSERT_EQ(g_msgs.size(), count);
    EXPECT_EQ(g_msgs[30000]->text.size(), size_t{9} << 20);
    EXPECT_EQ(g_msgs.back()->mid, "after");
    EXPECT_EQ(inodeOf(historyPath()), inode);
    add(text("new", "n"));
    saveAndCheck("appended");
    EXPECT_EQ(inodeOf(historyPath()), inode);
}

// A file decoded in parts on several threads gives the store one reading
// would: every message in order, the conversations' names, the file kept as
// it is, a torn last line repaired.
TEST_F(HistoryAppend, FileLoadedInPartsIsReadAsOne) {
    ::setenv("PARLORA_HISTORY_PART_BYTES", "4096", 1);
    const std::string peers[] = {"cccccccccccccccccccccccc", "dddddddddddddddddddddddd"};
    for (int i = 0; i < 600; ++i) {
        Msg& m = add(text(std::to_string(i), std::string(i % 40, 'x'), i % 3 ? peers[i % 2] : "public"));
        m.cid = i % 3 == 2 ? g_myCid : peers[i % 2];
        m.name = "name " + std::to_string(i);
    }
    saveAndCheck("saved");
    const std::string lines = expectedFile();
    const uint64_t inode = inodeOf(historyPath());
    reload();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(expectedFile(), lines);
    EXPECT_EQ(inodeOf(historyPath()), inode);
    EXPECT_EQ(g_convNames, (std::map<std::string, std::string>{{peers[0], "name 598"},
                                                               {peers[1], "name 595"}}));
    // A last line torn before its conversation is cut off, and appends follow.
    ASSERT_EQ(::truncate(historyPath().c_str(), static_cast<off_t>(lines.rfind(",\"conv\""))), 0);
    reload();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(g_msgs.size(), 599u);
    EXPECT_EQ(fileText(), expectedFile());
    add(text("new", "n"));
    saveAndCheck("appended");
    ::unsetenv("PARLORA_HISTORY_PART_BYTES");
}

// The writer holds no copy of the lines it wrote; when history.txt was
// replaced or removed by someone else, the next change writes the store whole.
TEST_F(HistoryAppend, FileReplacedOrRemovedBehindTheWriterIsWrittenWholeAgain) {
    add(text("1", "one"));
    add(text("2", "two"));
    saveAndCheck("saved");
    replaceFileWith("{\"conv\":\"public\",\"text\":\"someone else's\"}\n");
    eraseAt(0);  // needs the kept lines, which the file no longer has
    saveHistory();
    EXPECT_FALSE(flushHistory());
    add(text("3", "three"));
    saveAndCheck("after the replacement");

    std::filesystem::remove(historyPath());
    add(text("4", "four"));
    saveHistory();
    EXPECT_FALSE(flushHistory());
    add(text("5", "five"));
    saveAndCheck("after the removal");
}

// An append that runs out of space half way is cut back: the file keeps its
// last complete line, and the retry writes the messages once there is room.
TEST_F(HistoryAppend, AppendCutShortLeavesTheFileAndIsTriedAgain) {
    for (int i = 0; i < 5; ++i) add(text(std::to_string(i), std::string(100, 'x')));
    saveAndCheck("saved");
    const std::string before = fileText();

    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = before.size() + 20;  // room for part of the next line only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    add(text("big", std::string(300, 'z')));
    saveHistory();
    const bool ok = flushHistory();
    const std::string during = fileText();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(during, before);
    add(text("after", "room again"));
    saveAndCheck("next save");
}

}  // namespace
