// The loader reads the file in byte ranges, one per decoding thread: however
// the file is cut, the parts together give every line exactly once, in
// order, each whole and at its offset.
#include "storage/history_file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "tests/core/temp_home.h"

namespace {

// The parts' bytes back to back, checking that each run starts where the
// one before ended and that a part ends in a line feed unless it ends the file.
std::string readInParts(const HistoryFileReader& file, const std::vector<uint64_t>& cuts) {
    std::string all;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        std::string part;
        EXPECT_TRUE(file.readLines(cuts[k], cuts[k + 1], [&](std::string_view lines, uint64_t at) {
            EXPECT_EQ(at, all.size() + part.size());
            part += lines;
        }));
        if (!part.empty() && all.size() + part.size() < file.size()) {
            EXPECT_EQ(part.back(), '\n');
        }
        all += part;
    }
    return all;
}

TEST(HistoryFileReader, EveryCutGivesEachLineOnce) {
    TempHome home;
    const std::string path = home.path() + "/history.txt";
    for (const std::string& bytes :
         {std::string("a\nbb\n\nccc\n\n\ndddd\ntorn"), std::string("one\ntwo\n"), std::string("x"),
          std::string("\n\n"), std::string()}) {
        ASSERT_TRUE(writeFileAtomic(path, bytes));
        HistoryFileReader file;
        ASSERT_TRUE(file.open(path));
        ASSERT_EQ(file.size(), bytes.size());
        const uint64_t size = bytes.size();
        for (uint64_t a = 0; a <= size; ++a) {
            EXPECT_EQ(readInParts(file, {0, a, size}), bytes) << a;
            for (uint64_t b = a; b <= size; ++b)
                EXPECT_EQ(readInParts(file, {0, a, b, size}), bytes) << a << " " << b;
        }
    }
}

// Lines longer than the reading buffer, cut anywhere, come whole.
TEST(HistoryFileReader, LinesLongerThanTheBufferComeWhole) {
    TempHome home;
    const std::string path = home.path() + "/history.txt";
    const std::string bytes =
        std::string(9 << 20, 'a') + "\n" + "b\n" + std::string(5 << 20, 'c') + "\nend";
    ASSERT_TRUE(writeFileAtomic(path, bytes));
    HistoryFileReader file;
    ASSERT_TRUE(file.open(path));
    for (uint64_t cut : {uint64_t{1}, uint64_t{4} << 20, uint64_t{9} << 20,
                         (uint64_t{9} << 20) + 1, (uint64_t{9} << 20) + 2, uint64_t{12} << 20}) {
        std::string all;
        for (const auto& [from, to] : {std::pair<uint64_t, uint64_t>{0, cut}, {cut, bytes.size()}})
            EXPECT_TRUE(file.readLines(from, to, [&](std::string_view lines, uint64_t at) {
                EXPECT_EQ(at, all.size());
                EXPECT_TRUE(lines.back() == '\n' || at + lines.size() == bytes.size());
                all += lines;
            }));
        EXPECT_EQ(all, bytes) << cut;
    }
}

// A file that lost bytes after it was opened is reported, not read as whole.
TEST(HistoryFileReader, FileCutAfterOpeningIsReported) {
    TempHome home;
    const std::string path = home.path() + "/history.txt";
    ASSERT_TRUE(writeFileAtomic(path, "one\ntwo\nthree\n"));
    HistoryFileReader file;
    ASSERT_TRUE(file.open(path));
    ASSERT_EQ(::truncate(path.c_str(), 5), 0);
    std::string got;
    EXPECT_FALSE(file.readLines(0, file.size(), [&](std::string_view lines, uint64_t) {
        got += lines;
    }));
    EXPECT_EQ(got, "one\n");  // the line being read when the file ended is not a line
    EXPECT_FALSE(HistoryFileReader().open(home.path() + "/missing"));
}

}  // namespace
