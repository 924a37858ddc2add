/*
 * Checks that the global message store and history.txt stay in step through saving, loading and
 * failed writes. Typically a test changes g_msgs, calls saveHistory and then flushHistory, and
 * compares the file with expectedFile, which encodes the current store line by line. The flush has
 * to come before the file is read, because saving alone does not promise that the bytes are there
 * yet. Load tests go the other way, writing raw bytes first and inspecting g_msgs after
 * loadHistory. The store is global, so the fixture empties it before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/image.h"
#include "storage/history_writer.h"
#include "storage/preview_size.h"
#include "tests/storage/history_fixture.h"

namespace {

// Returns void because a fatal gtest assertion may only be used in a void function. A failure here
// leaves this helper alone; the calling test carries on.
void writeHistoryFile(const std::string& bytes) {
    ASSERT_TRUE(writeFileAtomic(historyPath(), bytes));
}

// The numbers are expected as quoted strings, and groupName, thumbW and selected are set precisely
// because they must not show up in the line. The order of the keys counts, since other tests
// compare whole files byte for byte.
TEST_F(HistoryTest, LineHoldsTheFourteenKeysInOrder) {
    Msg m = text("m-1", "hi");
    m.kind = MsgKind::File;
    m.fileName = "a.txt";
    m.filePath = "/x/a.txt";
    m.fileSize = 12;
    m.quoteName = "Q";
    m.quoteText = "qt";
    m.quoteId = "m-0";
    m.av = -3;
    m.groupName = "not stored";
    m.thumbW = 7;
    m.selected = true;
    EXPECT_EQ(
        encodeHistoryLine(m),
        R"({"mid":"m-1","cid":"bbbbbbbbbbbbbbbbbbbbbbbb","name":"Bea","kind":"file","text":"hi",)"
        R"("fileName":"a.txt","filePath":"/x/a.txt","fileSize":"12","quoteName":"Q","quoteText":"qt",)"
        R"("quoteId":"m-0","conv":"public","time":"09:05","av":"-3"})"
        "\n");
}

// The old bytes are put there without a load, so the store has never held them; saving zero
// messages must still replace them.
TEST_F(HistoryTest, EmptyStoreWritesAnEmptyFile) {
    writeHistoryFile("old\n");
    saveHistory();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), "");
}

TEST_F(HistoryTest, EveryKindRoundTrips) {
    Msg t = text("m-1", "第一行\n\"quoted\" \\ tab\there 😀", "group:g1");
    t.quoteName = "Zoë";
    t.quoteText = "原文\r\n…";
    t.quoteId = "m-0";
    Msg photo = text("m-2", "", "cccccccccccccccccccccccc");
    photo.kind = MsgKind::Photo;
    photo.filePath = "/nowhere/照片.jpg";
    photo.fileName = "照片.jpg";
    // Needs more than 32 bits, so a narrower type anywhere on the way to the file or back would
    // change it.
    photo.fileSize = 123456789012;
    Msg voice = text("m-3", "7");
    voice.kind = MsgKind::Voice;
    voice.filePath = "/v/1.wav";
    voice.fileName = "1.wav";
    voice.av = 42;
    Msg call = text("m-4", "视频通话 01:02", "cccccccccccccccccccccccc");
    call.kind = MsgKind::Call;
    for (const Msg& m : {t, photo, voice, call}) add(m);
    saveHistory();
    // Taken before reload, which deletes the messages this text is built from.
    const std::string written = expectedFile();
    reload();
    ASSERT_EQ(g_msgs.size(), 4u);
    EXPECT_EQ(g_msgs[0]->text, t.text);
    EXPECT_EQ(g_msgs[0]->quoteText, t.quoteText);
    EXPECT_EQ(g_msgs[1]->fileSize, 123456789012);
    EXPECT_EQ(g_msgs[2]->av, 42);
    EXPECT_EQ(g_msgs[3]->kind, MsgKind::Call);
    // Loading and saving again changes nothing.
    EXPECT_EQ(expectedFile(), written);
    EXPECT_EQ(fileText(), written);
    // The first message holds a line feed in its text and another in its quote. Four messages
    // giving exactly four line feeds shows that those inside values are escaped and cannot split a
    // line.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4);
}

// One file content and what loading it must give. firstKind is not looked at when count is 0.
struct LoadCase {
    const char* what;
    std::string file;
    size_t count;
    std::string firstKind;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LoadCase.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.what;
}

class HistoryLoad : public HistoryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(HistoryLoad, ReadsWhatTheFileHolds) {
    writeHistoryFile(GetParam().file);
    loadHistory();
    ASSERT_EQ(g_msgs.size(), GetParam().count) << GetParam().what;
    // With a count of 0 there is no first message to index.
    if (GetParam().count) {
        EXPECT_EQ(g_msgs[0]->kind.wire(), GetParam().firstKind) << GetParam().what;
    }
}

// A line survives only if it yields a non-empty conv; a missing kind is kept as an empty one. The
// broken line shows both: conv is complete and reads as "p", while the unfinished "te" is
// discarded, so one message with an empty kind remains.
INSTANTIATE_TEST_SUITE_P(
    Lines, HistoryLoad,
    ::testing::Values(
        LoadCase{"line feeds", "{\"kind\":\"text\",\"conv\":\"public\"}\n{\"conv\":\"x\"}\n", 2,
                 "text"},
        LoadCase{"carriage returns too",
                 "{\"kind\":\"text\",\"conv\":\"public\"}\r\n{\"conv\":\"x\"}\r\n", 2, "text"},
        LoadCase{"no final line feed",
                 "{\"kind\":\"a\",\"conv\":\"p\"}\n{\"kind\":\"b\",\"conv\":\"p\"}", 2, "a"},
        LoadCase{"without conv dropped",
                 "{\"kind\":\"text\"}\n{\"kind\":\"file\",\"conv\":\"p\"}\n", 1, "file"},
        LoadCase{"empty conv dropped", "{\"kind\":\"text\",\"conv\":\"\"}\n", 0, ""},
        LoadCase{"without kind: empty kind", "{\"conv\":\"public\",\"text\":\"x\"}\n", 1, ""},
        LoadCase{"blank lines skipped", "\n\n{\"kind\":\"k\",\"conv\":\"p\"}\n\n\r\n", 1, "k"},
        LoadCase{"the same line twice is two messages",
                 "{\"mid\":\"1\",\"conv\":\"p\"}\n{\"mid\":\"1\",\"conv\":\"p\"}\n", 2, ""},
        LoadCase{"broken line keeps what decodes", "{\"conv\":\"p\",\"kind\":\"te", 1, ""},
        LoadCase{"byte-order mark", "\xEF\xBB\xBF{\"kind\":\"k\",\"conv\":\"p\"}\n", 1, "k"},
        LoadCase{"empty file", "", 0, ""}));

TEST_F(HistoryTest, LoadedFieldsAreCleanedAndNumbersLenient) {
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // the "b" would become part of it.
    writeHistoryFile(
        "{\"conv\":\"p\",\"fileSize\":\"12abc\",\"av\":\"x\",\"name\":\"a\xFF"
        "b\",\"text\":\"cut\\u0000here\"}\n");
    loadHistory();
    ASSERT_EQ(g_msgs.size(), 1u);
    // Leading digits count and the rest is ignored, so "12abc" gives 12; "x" has no digits and
    // gives 0.
    EXPECT_EQ(g_msgs[0]->fileSize, 12);
    EXPECT_EQ(g_msgs[0]->av, 0);
    // The byte FF is not valid UTF-8 and comes back as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(g_msgs[0]->name,
              "a\xEF\xBF\xBD"
              "b");
    // An escaped NUL ends the value, so "here" is dropped.
    EXPECT_EQ(g_msgs[0]->text, "cut");
}

// Only a message whose sender is the conversation's own peer names it, and the later one wins:
// "Old name" gives way to "New name". The user's own message and the public one add no entry, and
// loaded messages do not count as unread.
TEST_F(HistoryTest, PrivateMessagesNameTheirConversation) {
    const std::string peer = "cccccccccccccccccccccccc";
    Msg first = text("1", "a", peer);
    first.cid = peer;
    first.name = "Old name";
    Msg renamed = first;
    renamed.name = "New name";
    Msg own = text("3", "b", peer);
    own.cid = g_myCid;
    own.name = "Me";
    Msg inPublic = text("4", "c");
    inPublic.cid = "dddddddddddddddddddddddd";
    for (const Msg& m : {first, renamed, own, inPublic}) add(m);
    saveHistory();
    reload();
    EXPECT_EQ(g_convNames, (std::map<std::string, std::string>{{peer, "New name"}}));
    EXPECT_TRUE(g_unread.empty());
}

// Loading opens no picture (a long history holds thousands); the size is
// read from the file's header when the photo is first shown.
TEST_F(HistoryTest, LoadingLeavesPhotoSizesToTheFirstShowing) {
    const std::string big = home_.path() + "/big.png", small = home_.path() + "/small.png";
    ASSERT_TRUE(newBitmap(1600, 1200).save(QString::fromStdString(big), "PNG"));
    ASSERT_TRUE(newBitmap(30, 20).save(QString::fromStdString(small), "PNG"));
    // gone.png is never created, so its size has to stay 0 by 0 even after readPreviewSize.
    for (const std::string& path : {big, small, home_.path() + "/gone.png"}) {
        Msg m = text("p", "");
        m.kind = MsgKind::Photo;
        m.filePath = path;
        add(m);
    }
    saveHistory();
    reload();
    ASSERT_EQ(g_msgs.size(), 3u);
    for (const Msg* m : g_msgs) {
        EXPECT_EQ(std::pair(m->thumbW, m->thumbH), std::pair(0, 0));
        EXPECT_EQ(m->thumb, nullptr);
    }
    for (Msg* m : g_msgs) readPreviewSize(*m);
    // The large picture is halved from 1600 by 1200, keeping its proportions; the small one is not
    // scaled up.
    EXPECT_EQ(std::pair(g_msgs[0]->thumbW, g_msgs[0]->thumbH), std::pair(800, 600));
    EXPECT_EQ(std::pair(g_msgs[1]->thumbW, g_msgs[1]->thumbH), std::pair(30, 20));
    EXPECT_EQ(std::pair(g_msgs[2]->thumbW, g_msgs[2]->thumbH), std::pair(0, 0));
}

// Loaded messages share one block per repeated value, however their lines
// were written; their own texts stay their own.
TEST_F(HistoryTest, LoadedMessagesShareRepeatedValues) {
    add(text("1", "same"));
    add(text("2", "same"));
    saveHistory();
    ASSERT_TRUE(flushHistory());
    std::string file = fileText();
    // A space after the first comma, another key order and fewer keys make this line differ from
    // what the encoder writes, so sharing cannot depend on identical line layout.
    file += "{\"conv\":\"public\", \"name\":\"Bea\",\"time\":\"09:05\",\"text\":\"same\"}\n";
    writeHistoryFile(file);
    discardStore();
    loadHistory();
    ASSERT_EQ(g_msgs.size(), 3u);
    for (const Msg* m : {g_msgs[1], g_msgs[2]}) {
        EXPECT_TRUE(m->name.sameBlock(g_msgs[0]->name));
        EXPECT_TRUE(m->conv.sameBlock(g_msgs[0]->conv));
        EXPECT_TRUE(m->time.sameBlock(g_msgs[0]->time));
        EXPECT_FALSE(m->text.sameBlock(g_msgs[0]->text));
    }
    // The third message is left out because its line has no cid.
    EXPECT_TRUE(g_msgs[1]->cid.sameBlock(g_msgs[0]->cid));
}

// Random additions and removals, saved one change at a time or several at
// once, always give the file a plain full rewrite would.
TEST_F(HistoryTest, FileFollowsEveryChangeOfTheStore) {
    // The fixed seed makes each run repeat the same sequence, so a failing round can be
    // reproduced.
    std::mt19937 rng(7);
    int next = 0;
    for (int round = 0; round < 300; ++round) {
        // Values 0 to 5 add a message, 6 to 8 remove one and 9 removes several. An empty store
        // always adds, which also keeps the modulo below from dividing by zero.
        const int op = static_cast<int>(rng() % 10);
        if (op < 6 || g_msgs.empty()) {
            add(text(std::to_string(next), "message " + std::to_string(next)));
            ++next;
        } else if (op < 9) {
            size_t at = rng() % g_msgs.size();
            delete g_msgs[at];
            g_msgs.erase(g_msgs.begin() + static_cast<ptrdiff_t>(at));
        } else {
            // Several removals spread over the store, then one save.
            std::erase_if(g_msgs, [&](Msg* m) {
                // Non-zero in about three cases of four, so roughly a quarter of the messages go.
                if (rng() % 4) return false;
                delete m;
                return true;
            });
        }
        // About one round in three goes unsaved, so a later save has to cover several changes at
        // once.
        if (rng() % 3) saveHistory();
        if (round % 50 == 0) {
            saveHistory();
            ASSERT_TRUE(flushHistory());
            ASSERT_EQ(fileText(), expectedFile()) << "round " << round;
        }
    }
    saveHistory();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), expectedFile());
}

// The allocator hands a freed message's memory to the next one readily; a
// new message there must not pass for the old one, even unsaved in between.
TEST_F(HistoryTest, NewMessagesInFreedMemoryAreSavedAsNew) {
    add(text("1", "one"));
    add(text("2", "two"));
    add(text("3", "three"));
    saveHistory();
    // The last two go, and two new ones take their memory and their places.
    const char* replacements[] = {"four", "five"};
    // Destroying and constructing in place guarantees the same addresses instead of hoping for
    // them from the allocator. The pointers in g_msgs and their number stay as they were, so
    // neither can tell the save that messages 1 and 2 changed.
    for (int k = 0; k < 2; ++k) {
        Msg* at = g_msgs[1 + k];
        at->~Msg();
        new (at) Msg(text("new", replacements[k]));
    }
    saveHistory();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), expectedFile());
    EXPECT_EQ(fileText().find("two"), std::string::npos);
}

TEST_F(HistoryTest, LoadedStoreIsTheBaseOfTheNextSave) {
    add(text("1", "one"));
    add(text("2", "two"));
    saveHistory();
    reload();
    EXPECT_EQ(fileText(), expectedFile());
    // Removing the first line moves all that follow, so the save must know where the loaded lines
    // lie, without having written them in this session.
    delete g_msgs[0];
    g_msgs.erase(g_msgs.begin());
    add(text("3", "three"));
    saveHistory();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), expectedFile());
    reload();
    ASSERT_EQ(g_msgs.size(), 2u);
    EXPECT_EQ(g_msgs[0]->mid, "2");
    EXPECT_EQ(g_msgs[1]->mid, "3");
}

TEST_F(HistoryTest, UnwritableTemporaryLeavesTheFileAndTheNextSaveCatchesUp) {
    add(text("1", "one"));
    add(text("2", "two"));
    saveHistory();
    ASSERT_TRUE(flushHistory());
    const std::string before = fileText();
    std::filesystem::create_directory(
        historyTmpPath());  // history.tmp cannot be opened for writing
    delete g_msgs[0];  // a removal is written through history.tmp
    g_msgs.erase(g_msgs.begin());
    saveHistory();
    EXPECT_FALSE(flushHistory());
    EXPECT_EQ(fileText(), before);
    std::filesystem::remove(historyTmpPath());
    // The next save has to bring both the removal that failed and this addition.
    add(text("3", "three"));
    saveHistory();
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fileText(), expectedFile());
}

// No save or flush follows the removal of the blocking folder, so only the writer's own retry can
// produce the file.
TEST_F(HistoryTest, FailedWriteIsTriedAgainWithoutAnotherChange) {
    std::filesystem::create_directory(historyTmpPath());
    add(text("1", "kept"));
    saveHistory();
    EXPECT_FALSE(flushHistory());
    std::filesystem::remove(historyTmpPath());
    // Polls every 100 ms and stops as soon as the file is right; the 3000 ms beyond the retry
    // delay leave room for a slow machine.
    for (int waited = 0; waited < kHistoryRetryMs + 3000 && fileText() != expectedFile();
         waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fileText(), expectedFile());
}

TEST_F(HistoryTest, RunningOutOfSpaceLeavesTheFile) {
    for (int i = 0; i < 20; ++i) add(text(std::to_string(i), std::string(200, 'x')));
    saveHistory();
    ASSERT_TRUE(flushHistory());
    const std::string before = fileText();
    // The file must already exceed the limit set below, so that neither appending to it nor
    // writing it anew can succeed.
    ASSERT_GT(before.size(), 4096u);

    // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails with
    // an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, as an unprivileged process could not raise the hard one
    // again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    add(text("last", "does not fit"));
    saveHistory();
    // Kept in a variable so that the limit and the handler, which apply to the whole process, are
    // restored before the checks.
    const bool ok = flushHistory();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(fileText(), before);
    EXPECT_FALSE(fileExists(historyTmpPath()));
}

}  // namespace
