/*
 * Compares the text helpers with tables of exact results. The rows sit where a rule changes: at a
 * unit boundary, at a name that would mean a folder, at a byte sequence that is cut short. The
 * tests share no state, so each can run alone.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace {

// Holds std::string because some inputs contain a zero byte, where a plain C string would end.
struct TextCase {
    std::string in;
    std::string out;
};

TEST(FmtSize, UnitBoundaries) {
    // The unit is chosen before rounding: 1048575 is still below 1 MB, so it shows as "1024.0 KB".
    // Gigabytes get two decimals: 536870912 is half of 1073741824, hence "5.50 GB".
    struct {
        int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},
                 {-5, "-5 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KB"},
                 {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"},
                 {1048576, "1.0 MB"},
                 {1073741823, "1024.0 MB"},
                 {1073741824, "1.00 GB"},
                 {5LL * 1073741824 + 536870912, "5.50 GB"}};
    for (const auto& c : cases) EXPECT_EQ(fmtSize(c.bytes), c.text) << c.bytes;
}

TEST(SanitizeFileName, ReplacesTheNineReservedCharacters) {
    // One underscore replaces one character, so the length stays the same. An empty name, "." and
    // ".." cannot name a file and become "file", while in "../x" only the slash changes.
    const TextCase cases[] = {{"a/b:c", "a_b_c"},
                              {"", "file"},
                              {"\\/:*?\"<>|", "_________"},
                              {"照片 1.jpg", "照片 1.jpg"},
                              {".", "file"},
                              {"..", "file"},
                              {"...", "..."},
                              {"../x", ".._x"}};
    for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in), c.out) << c.in;
}

TEST(TrimW, RemovesBlanksTabsAndLineBreaksAtBothEnds) {
    const TextCase cases[] = {
        {" \t \t", ""}, {"", ""}, {"\r\n a b \n", "a b"}, {"x", "x"}, {"\t中文\t", "中文"}};
    for (const auto& c : cases) EXPECT_EQ(trimW(c.in), c.out) << c.in;
}

TEST(LowerW, OnlyAsciiLetters) {
    EXPECT_EQ(lowerW("ABC xyz 09 ÄÖ 中文 Z"), "abc xyz 09 ÄÖ 中文 z");
}

TEST(ToWide, ReplacesInvalidUtf8AndStopsAtZero) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Invalid input gives one replacement character per rejected byte, so the three bytes of an
    // encoded surrogate give three.
    const TextCase cases[] = {
        {"", ""},
        {"plain 中文 😀", "plain 中文 😀"},
        {std::string("ab\0cd", 5), "ab"},
        {"a\xFFz", "a" + fffd + "z"},
        {"\xC3", fffd},                                   // cut two-byte sequence
        {"\xC0\xAF", fffd + fffd},                        // overlong slash
        {"\xED\xA0\xBD", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(toWide(c.in), c.out);
    EXPECT_EQ(toUtf8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(toUtf8(""), "");
}

TEST(Utf16, CountsAndCutsInCodeUnits) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("中文"), 2u);
    EXPECT_EQ(utf16Length("a😀"), 3u);  // outside the BMP: a surrogate pair

    // The limit counts UTF-16 units: the emoji needs two, so "a😀b" cut at 2 keeps only "a", and at
    // 3 keeps both. A limit beyond the end returns the whole text.
    struct {
        std::string text;
        size_t units;
        std::string prefix;
    } cases[] = {{"abcdef", 3, "abc"},  {"ab", 5, "ab"},
                 {"中文字", 2, "中文"}, {"a😀b", 2, "a"},  // never splits a surrogate pair
                 {"a😀b", 3, "a😀"},      {"x", 0, ""}};
    for (const auto& c : cases) EXPECT_EQ(utf16Prefix(c.text, c.units), c.prefix) << c.text;
}

}  // namespace
