#include "storage/history_codec.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace {

// The loader skips cleaning for bytes the fast check calls clean: the two
// must agree on every kind of bad or borderline sequence.
TEST(HistoryCodec, CleanCheckAgreesWithCleaning) {
    const std::string samples[] = {"plain",
                                   "中文😀",
                                   "\xC0\xAF",
                                   "\xE0\x80\xAF",
                                   "\xED\xA0\x80",
                                   "\xED\x9F\xBF",
                                   "\xEF\xBF\xBF",
                                   "\xF4\x8F\xBF\xBF",
                                   "\xF4\x90\x80\x80",
                                   "\xF0\x8F\xBF\xBF",
                                   "\xE4\xB8",
                                   "\x80",
                                   "\xFF",
                                   "\xC2\xA0",
                                   "a\xE4\xB8\xADz",
                                   std::string("a\0b", 3),
                                   "\xF8\x88\x80\x80\x80",
                                   "\xC1\xBF"};
    for (const std::string& s : samples)
        EXPECT_EQ(isCleanUtf8(s), toWide(s) == s) << ::testing::PrintToString(s);
}

TEST(HistoryCodec, EscapedZeroOrSurrogateIsCleanedEvenInCleanBytes) {
    Msg m;
    ASSERT_TRUE(decodeHistoryLine(R"({"conv":"p","text":"a\u0000b","name":"\ud800x"})", m, true));
    EXPECT_EQ(m.text, "a");
    EXPECT_EQ(m.name, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
}

}  // namespace
