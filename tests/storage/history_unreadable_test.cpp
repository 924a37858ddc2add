// A history.txt that exists but cannot be read whole is never written over:
// the program keeps what it read, keeps new messages apart in
// history.recovered.txt and merges them back once history.txt reads again.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "storage/history_warning.h"
#include "tests/core/read_faults.h"
#include "tests/storage/history_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string recoveredText() {
    return readFileBytes(historyRecoveredPath()).value_or("<missing>");
}

std::string linesOf(std::initializer_list<const Msg*> msgs) {
    std::string out;
    for (const Msg* m : msgs) appendHistoryLine(out, *m);
    return out;
}

// How history.txt fails, and how it is mended again.
struct Breakage {
    const char* what;
    int error;
    // Where reading stops: the load keeps the lines that end before it.
    size_t readableBytes;
    std::function<void(ReadFaults&)> breakIt;
    std::function<void(ReadFaults&)> mendIt;
};

void PrintTo(const Breakage& b, std::ostream* os) {
    *os << b.what;
}

std::vector<Breakage> breakages() {
    return {
        {"no permission to open it", EACCES, 0,
         [](ReadFaults& f) { f.failOpen(historyPath(), EACCES); },
         [](ReadFaults& f) { f.clear(); }},
        {"a disk error at byte 30,000", EIO, 30000,
         [](ReadFaults& f) { f.failReadsFrom(historyPath(), 30000); },
         [](ReadFaults& f) { f.clear(); }},
        {"a disk error at the first byte", EIO, 0,
         [](ReadFaults& f) { f.failReadsFrom(historyPath(), 0); },
         [](ReadFaults& f) { f.clear(); }},
        {"a folder in its place", EISDIR, 0,
         [](ReadFaults&) {
             const std::string dir = historyPath();
             fs::rename(dir, dir + ".aside");
             fs::create_directory(dir);
         },
         [](ReadFaults&) {
             const std::string dir = historyPath();
             fs::remove(dir);
             fs::rename(dir + ".aside", dir);
         }},
    };
}

class HistoryUnreadable : public HistoryTest {
  protected:
    // n saved messages of about 250 bytes a line, as the file holds them.
    std::string fill(int n) {
        for (int i = 0; i < n; ++i)
            add(text(std::to_string(i),
                     "old message " + std::to_string(i) + std::string(120, 'o')));
        saveHistory();
        EXPECT_TRUE(flushHistory());
        return fileText();
    }
    static HistoryLoad restart() {
        EXPECT_TRUE(flushHistory());
        discardStore();
        return loadHistory();
    }
    static Msg& addNew(const std::string& mid) { return add(text(mid, "new message " + mid)); }
    static void saveAndFlush() {
        saveHistory();
        EXPECT_TRUE(flushHistory());
    }
    // The file as it is on disk: a folder reads as "<folder>".
    static std::string historyOnDisk() {
        return isDirectory(historyPath()) ? "<folder>" : fileText();
    }
    ReadFaults faults_;
};

class HistoryBreakage : public HistoryUnreadable, public ::testing::WithParamInterface<Breakage> {};

// 200 messages, then history.txt fails: however it fails, it stays as it was
// through new messages, removals and a second start, the new messages are
// kept apart, and once it reads again they follow its own, nothing lost.
TEST_P(HistoryBreakage, NewMessagesAreKeptApartAndMergedBackWhenItReadsAgain) {
    const Breakage& b = GetParam();
    const std::string original = fill(200);
    const size_t readable =
        static_cast<size_t>(std::count(original.begin(), original.begin() + b.readableBytes, '\n'));
    ASSERT_GT(original.size(), 30000u);
    ASSERT_LT(readable, 200u);

    b.breakIt(faults_);
    const std::string broken = historyOnDisk();
    HistoryLoad load = restart();
    ASSERT_TRUE(load.unreadable);
    EXPECT_EQ(load.unreadable->path, historyPath());
    EXPECT_EQ(load.unreadable->error, b.error);
    EXPECT_EQ(load.messagesRead, readable);
    EXPECT_FALSE(load.recoveredUnreadable);
    ASSERT_EQ(g_msgs.size(), readable);
    for (size_t i = 0; i < readable; ++i) EXPECT_EQ(g_msgs[i]->mid, std::to_string(i));

    const auto warning = historyWarning(load);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->file, historyPath());
    EXPECT_NE(warning->text.find(historyRecoveredPath()), std::string::npos) << warning->text;
    EXPECT_NE(warning->line.find("cannot read " + historyPath()), std::string::npos)
        << warning->line;

    Msg& first = addNew("n1");
    Msg& second = addNew("n2");
    saveAndFlush();
    EXPECT_EQ(historyOnDisk(), broken);
    EXPECT_EQ(recoveredText(), linesOf({&first, &second}));

    // A removal of a message read from history.txt is not written anywhere;
    // one of a kept message rewrites only the file kept apart.
    std::vector<size_t> doomed;
    if (readable > 0) doomed.push_back(0);
    doomed.push_back(g_msgs.size() - 2);  // n1
    historyRemoving(doomed);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        delete g_msgs[*it];
        g_msgs.erase(g_msgs.begin() + static_cast<ptrdiff_t>(*it));
    }
    saveAndFlush();
    EXPECT_EQ(historyOnDisk(), broken);
    EXPECT_EQ(recoveredText(), linesOf({g_msgs.back()}));

    // Still broken at the next start: the kept messages load after the
    // readable ones, and new ones join them.
    load = restart();
    ASSERT_TRUE(load.unreadable);
    EXPECT_EQ(load.recoveredMessages, 1u);
    ASSERT_EQ(g_msgs.size(), readable + 1);
    EXPECT_EQ(g_msgs.back()->mid, "n2");
    Msg& third = addNew("n3");
    saveAndFlush();
    EXPECT_EQ(historyOnDisk(), broken);
    EXPECT_EQ(recoveredText(), linesOf({g_msgs[readable], &third}));

    b.mendIt(faults_);
    load = restart();
    EXPECT_FALSE(load.unreadable);
    EXPECT_TRUE(load.merged);
    EXPECT_EQ(load.recoveredMessages, 2u);
    EXPECT_FALSE(historyWarning(load));
    EXPECT_NE(historyMergeNote(load).find("2 messages"), std::string::npos);
    ASSERT_EQ(g_msgs.size(), 202u);
    EXPECT_EQ(g_msgs[0]->mid, "0");  // the removal of a message never saved
    EXPECT_EQ(g_msgs[199]->mid, "199");
    EXPECT_EQ(g_msgs[200]->mid, "n2");
    EXPECT_EQ(g_msgs[201]->mid, "n3");
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), original + linesOf({g_msgs[200], g_msgs[201]}));
    EXPECT_FALSE(fileExists(historyRecoveredPath()));
    // And the next start reads one file as usual.
    load = restart();
    EXPECT_FALSE(load.merged);
    EXPECT_EQ(g_msgs.size(), 202u);
}

INSTANTIATE_TEST_SUITE_P(Faults, HistoryBreakage, ::testing::ValuesIn(breakages()));

// A long history decoded on several threads with a disk error in one part:
// the other parts load too, and still nothing writes history.txt.
TEST_F(HistoryUnreadable, DiskErrorInOnePartOfManyLeavesTheFile) {
    ::setenv("PARLORA_HISTORY_PART_BYTES", "4096", 1);
    const std::string original = fill(400);
    const size_t errorAt = original.size() / 3;
    const size_t before = static_cast<size_t>(
        std::count(original.begin(), original.begin() + static_cast<ptrdiff_t>(errorAt), '\n'));
    faults_.failReadsFrom(historyPath(), errorAt);
    HistoryLoad load = restart();
    ASSERT_TRUE(load.unreadable);
    EXPECT_GE(load.messagesRead, before);
    EXPECT_LT(load.messagesRead, 400u);
    for (size_t i = 0; i < before; ++i) ASSERT_EQ(g_msgs[i]->mid, std::to_string(i));
    const std::string kept = linesOf({&addNew("n1")});
    saveAndFlush();
    EXPECT_EQ(fileText(), original);
    EXPECT_EQ(recoveredText(), kept);
    faults_.clear();
    load = restart();
    EXPECT_TRUE(load.merged);
    ASSERT_EQ(g_msgs.size(), 401u);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), original + kept);
    ::unsetenv("PARLORA_HISTORY_PART_BYTES");
}

// With the file kept apart unreadable too there is nowhere to put new
// messages without writing over one of the two: both stay as they are.
TEST_F(HistoryUnreadable, NeitherFileIsWrittenWhenBothCannotBeRead) {
    const std::string original = fill(10);
    faults_.failOpen(historyPath());
    restart();
    addNew("n1");
    saveAndFlush();
    const std::string kept = recoveredText();
    faults_.failOpen(historyRecoveredPath(), EACCES);
    const HistoryLoad load = restart();
    ASSERT_TRUE(load.unreadable);
    ASSERT_TRUE(load.recoveredUnreadable);
    EXPECT_EQ(load.recoveredUnreadable->path, historyRecoveredPath());
    addNew("n2");
    saveAndFlush();
    delete g_msgs.front();
    g_msgs.erase(g_msgs.begin());
    saveAndFlush();
    EXPECT_EQ(fileText(), original);
    EXPECT_EQ(recoveredText(), kept);
    const auto warning = historyWarning(load);
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->text.find("不会被保存"), std::string::npos) << warning->text;

    faults_.clear();
    restart();
    ASSERT_EQ(g_msgs.size(), 11u);
    EXPECT_EQ(g_msgs.back()->mid, "n1");
}

// history.txt reads, the file kept apart does not: it is left for a later
// start, and history.txt takes new messages as usual meanwhile.
TEST_F(HistoryUnreadable, UnreadableKeptFileIsLeftForALaterStart) {
    const std::string original = fill(5);
    faults_.failOpen(historyPath());
    restart();
    const std::string keptLine = linesOf({&addNew("n1")});
    saveAndFlush();
    faults_.clear();
    faults_.failOpen(historyRecoveredPath());
    HistoryLoad load = restart();
    EXPECT_FALSE(load.unreadable);
    ASSERT_TRUE(load.recoveredUnreadable);
    EXPECT_FALSE(load.merged);
    const auto warning = historyWarning(load);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->file, historyRecoveredPath());
    EXPECT_EQ(g_msgs.size(), 5u);
    const std::string laterLine = linesOf({&addNew("n2")});
    saveAndFlush();
    EXPECT_EQ(fileText(), original + laterLine);
    EXPECT_EQ(recoveredText(), keptLine);

    faults_.clear();
    load = restart();
    EXPECT_TRUE(load.merged);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), original + laterLine + keptLine);
    EXPECT_FALSE(fileExists(historyRecoveredPath()));
}

// A read error in the file kept apart while merging: none of it joins
// history.txt, and it stays for a start that reads it whole.
TEST_F(HistoryUnreadable, KeptFileThatFailsHalfwayIsNotMergedInPart) {
    const std::string original = fill(3);
    faults_.failOpen(historyPath());
    restart();
    for (int i = 0; i < 20; ++i) addNew("n" + std::to_string(i));
    saveAndFlush();
    const std::string kept = recoveredText();
    faults_.clear();
    faults_.failReadsFrom(historyRecoveredPath(), kept.size() / 2);
    const HistoryLoad load = restart();
    ASSERT_TRUE(load.recoveredUnreadable);
    EXPECT_EQ(load.recoveredUnreadable->error, EIO);
    EXPECT_FALSE(load.merged);
    EXPECT_EQ(g_msgs.size(), 3u);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), original);
    EXPECT_EQ(recoveredText(), kept);
}

// A start that merged the kept messages and ended before removing their
// file: history.txt already ends in them, so they are not added twice.
TEST_F(HistoryUnreadable, MergeThatEndedBeforeTheRemovalIsNotRepeated) {
    const std::string original = fill(4);
    Msg kept = text("n1", "kept apart");
    ASSERT_TRUE(writeFileAtomic(historyRecoveredPath(), linesOf({&kept})));
    ASSERT_TRUE(writeFileAtomic(historyPath(), original + linesOf({&kept})));
    const HistoryLoad load = restart();
    EXPECT_FALSE(load.merged);
    ASSERT_EQ(g_msgs.size(), 5u);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), original + linesOf({&kept}));
    EXPECT_FALSE(fileExists(historyRecoveredPath()));
}

// The user deleted the unreadable history.txt: the kept messages become it.
TEST_F(HistoryUnreadable, KeptMessagesStartAMissingHistory) {
    fill(2);
    faults_.failOpen(historyPath());
    restart();
    const std::string keptLine = linesOf({&addNew("n1")});
    saveAndFlush();
    faults_.clear();
    fs::remove(historyPath());
    const HistoryLoad load = restart();
    EXPECT_TRUE(load.merged);
    ASSERT_EQ(g_msgs.size(), 1u);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), keptLine);
    EXPECT_FALSE(fileExists(historyRecoveredPath()));
}

// Clearing the history is the user's word that every message goes: the
// unreadable history.txt is replaced by an empty one and the kept file goes.
TEST_F(HistoryUnreadable, ClearingReplacesTheUnreadableHistory) {
    fill(3);
    faults_.failOpen(historyPath());
    restart();
    addNew("n1");
    saveAndFlush();
    ASSERT_TRUE(fileExists(historyRecoveredPath()));
    discardStore();
    saveHistory();
    historyCleared();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), "");
    EXPECT_FALSE(fileExists(historyRecoveredPath()));
    faults_.clear();
    addNew("n2");
    saveAndFlush();
    EXPECT_EQ(fileText(), expectedFile());
}

// Random additions, removals (told or found by the walk) and restarts while
// history.txt fails halfway: history.txt never changes, and the file kept
// apart always holds exactly the stored messages that were not read from it.
TEST_F(HistoryUnreadable, RandomChangesKeepTheFileApartExact) {
    const std::string original = fill(40);
    faults_.failReadsFrom(historyPath(), original.size() / 2);
    restart();
    const auto keptLines = [] {
        std::string out;
        for (const Msg* m : g_msgs) {
            const std::string& mid = m->mid;
            if (mid[0] == 'n') appendHistoryLine(out, *m);
        }
        return out;
    };
    const auto keptOnDisk = [] { return readFileBytes(historyRecoveredPath()).value_or(""); };
    std::mt19937 rng(21);
    int next = 0;
    for (int round = 0; round < 400; ++round) {
        const int op = static_cast<int>(rng() % 20);
        if (op < 9 || g_msgs.empty()) {
            addNew("n" + std::to_string(next++));
        } else if (op < 13) {
            std::vector<size_t> doomed;
            for (size_t i = 0; i < g_msgs.size(); ++i)
                if (rng() % 6 == 0) doomed.push_back(i);
            historyRemoving(doomed);
            for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
                delete g_msgs[*it];
                g_msgs.erase(g_msgs.begin() + static_cast<ptrdiff_t>(*it));
            }
        } else if (op < 17) {
            const size_t at = rng() % g_msgs.size();
            delete g_msgs[at];
            g_msgs.erase(g_msgs.begin() + static_cast<ptrdiff_t>(at));
        } else if (op < 18) {
            saveHistory();
            ASSERT_TRUE(restart().unreadable);
        }
        if (rng() % 3) saveHistory();
        if (round % 20 == 0) {
            saveAndFlush();
            ASSERT_EQ(keptOnDisk(), keptLines()) << "round " << round;
        }
    }
    saveAndFlush();
    EXPECT_EQ(keptOnDisk(), keptLines());
    EXPECT_EQ(fileText(), original);
}

}  // namespace
