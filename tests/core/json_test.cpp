/*
 * Pins down the exact behaviour of a small, lenient JSON codec for flat objects with string
 * values. Decoding does not report errors: it keeps the pairs completed before the input stops
 * making sense. A table of inputs drives the decoder tests, and further tests cover encoding, a
 * round trip through both directions, and the number reader. Text is handled as bytes, so values
 * need not be valid UTF-8.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    // Shown when a case fails. It contains blanks and punctuation, which test names may not, so
    // the names are built from the case's index.
    const char* what;
    std::string input;
    JsonPairs expected;
};

// GoogleTest finds this by its name and argument type, and prints the description instead of the
// raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.what;
}

class JsonDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JsonDecode, GivesExactlyTheExpectedPairs) {
    EXPECT_EQ(parseJson(GetParam().input).items(), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, JsonDecode,
    ::testing::Values(
        DecodeCase{"empty input", "", {}}, DecodeCase{"empty object", "{}", {}},
        DecodeCase{"escaped quote", R"({"a":"x\"y"})", {{"a", "x\"y"}}},
        DecodeCase{"empty value", R"({"a":""})", {{"a", ""}}},
        DecodeCase{"last duplicate wins", R"({"a":"1","a":"2"})", {{"a", "2"}}},
        DecodeCase{"bare number ends decoding", R"({"a":"1","n":5,"b":"2"})", {{"a", "1"}}},
        DecodeCase{"two objects on one line", R"({"a":"1"}{"b":"2"})", {{"a", "1"}, {"b", "2"}}},
        DecodeCase{"byte-order mark and blanks", "\xEF\xBB\xBF  {\"a\":\"1\"}", {{"a", "1"}}},
        DecodeCase{"surrogate pair", R"({"e":"\ud83d\ude00"})", {{"e", "\xF0\x9F\x98\x80"}}},
        DecodeCase{"lone surrogate", R"({"e":"\ud83d"})", {{"e", "\xED\xA0\xBD"}}},
        DecodeCase{"missing closing quote first pair", R"({"a":"abc)", {}},
        DecodeCase{"unknown escape keeps the letter", R"({"a":"\q"})", {{"a", "q"}}},
        DecodeCase{
            "short \\u escape eats the quote and brace", R"({"k":"v","a":"\u41"})", {{"k", "v"}}},
        DecodeCase{
            "\\u0000 gives a zero byte", R"({"a":"x\u0000y"})", {{"a", std::string("x\0y", 3)}}},
        DecodeCase{"blanks and tabs after colon", "{\"a\" : \t\"1\"}", {{"a", "1"}}},
        DecodeCase{"non-string value first", R"({"a":true,"b":"2"})", {}},
        DecodeCase{"simple escapes", R"({"a":"\/\b\f\n\r\t\\"})", {{"a", "/\b\f\n\r\t\\"}}},
        DecodeCase{"partial hex digits", R"({"a":"\u4g00"})", {{"a", "\x04"}}},
        DecodeCase{
            "no hex digits give a zero byte", R"({"a":"\uzzzz"})", {{"a", std::string(1, '\0')}}},
        DecodeCase{"hex read like strtoul: blank, sign, 0x",
                   R"({"a":"\u 041\u+041\u0x41"})",
                   {{"a", "AAA"}}},
        DecodeCase{
            "a negative value takes three bytes", R"({"a":"\u-001"})", {{"a", "\xFF\xBF\xBF"}}},
        DecodeCase{"high surrogate before a non-low escape",
                   R"({"a":"\ud83d\u0041"})",
                   {{"a",
                     "\xED\xA0\xBD"
                     "A"}}},
        DecodeCase{"low surrogate alone", R"({"a":"\ude00"})", {{"a", "\xED\xB8\x80"}}},
        DecodeCase{"backslash as the last byte", "{\"a\":\"x\\", {}},
        DecodeCase{"key without colon", R"({"a" "b"})", {}},
        DecodeCase{"carriage return before line end", "{\"a\":\"1\"}\r", {{"a", "1"}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(JsonEncode, EscapesAndOrder) {
    EXPECT_EQ(buildJson(JsonPairs{}), "{}");
    EXPECT_EQ(buildJson({{"a", "x\"y"}}), R"({"a":"x\"y"})");
    EXPECT_EQ(buildJson({{"a", ""}}), R"({"a":""})");
    EXPECT_EQ(buildJson({{"a", "\x01\x1f"}}), R"({"a":"\u0001\u001f"})");
    // Bytes from 0x7F up and the slash go out unescaped; the decoder still accepts an escaped
    // slash.
    EXPECT_EQ(buildJson({{"a", "\xC3\xA9/\x7F"}}), "{\"a\":\"\xC3\xA9/\x7F\"}");
    EXPECT_EQ(buildJson({{"a", "\t\n\r\\"}}), R"({"a":"\t\n\r\\"})");
    // The encoder writes pairs in the given order and keeps both "b" entries, although the decoder
    // would keep only the last value.
    EXPECT_EQ(buildJson({{"b", "1"}, {"a", "2"}, {"b", "3"}}), R"({"b":"1","a":"2","b":"3"})");
}

TEST(JsonRoundTrip, EveryByteSurvives) {
    std::string all;
    // Bytes 1 to 255 in a row are not valid UTF-8, so this also shows that neither side rejects or
    // repairs such text.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    auto m = parseJson(buildJson({{"v", all}, {"k", "plain"}}));
    EXPECT_EQ(m.get("v"), all);
    EXPECT_EQ(m.get("k"), "plain");
    EXPECT_EQ(m.get("missing"), "");
}

// Reads leading blanks, a sign and digits, and stops at the first other character; with no digits
// the result is 0. Values out of range stick at the nearest limit instead of wrapping:
// 9223372036854775808 is one above INT64_MAX and gives INT64_MAX.
TEST(JsonNumbers, LenientDecimal) {
    struct {
        const char* in;
        int64_t out;
    } cases[] = {{"", 0},
                 {"42", 42},
                 {"  -7x", -7},
                 {"+3", 3},
                 {"abc", 0},
                 {"12.5", 12},
                 {"9223372036854775807", INT64_MAX},
                 {"9223372036854775808", INT64_MAX},
                 {"99999999999999999999", INT64_MAX},
                 {"-9223372036854775808", INT64_MIN},
                 {"-99999999999999999999", INT64_MIN},
                 {"\t\n 5", 5}};
    for (const auto& c : cases) EXPECT_EQ(lenientInt(c.in), c.out) << c.in;
}

}  // namespace
