/*
 * Holds the readings of a stored history line to one another: decodeHistoryLine, the general
 * decoder, and decodeExactHistoryLine, which takes only the bytes the encoder would write. Helpers
 * encode a known message and splice one value into it, so a case can differ from the encoder's
 * line in a single place. Each case goes through both readings and then through
 * decodeLoadedHistoryLine, which chooses between them. Two smaller tests cover when decoded text
 * needs cleaning.
 */
#include "storage/history_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/store_strings.h"
#include "core/text.h"
#include "storage/history_codec_exact.h"

namespace {

// The loader skips cleaning for bytes the fast check calls clean: the two
// must agree on every kind of bad or borderline sequence.
TEST(HistoryCodec, CleanCheckAgreesWithCleaning) {
    // Valid text sits beside near misses such as the overlong C0 AF and the encoded surrogate ED
    // A0 80. The sample with a zero byte is built with an explicit length, because a plain literal
    // would end at the zero.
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
    // A string is clean exactly when cleaning leaves it unchanged, so no expected value is listed
    // per sample.
    for (const std::string& s : samples)
        EXPECT_EQ(isCleanUtf8(s), toWide(s) == s) << ::testing::PrintToString(s);
}

// The escapes are plain ASCII in the line, so the true passed for clean bytes says nothing about
// what they decode to. The text ends at the zero, leaving "a", and the lone surrogate turns into
// three replacement characters, as many as the bytes of its three-byte encoding.
TEST(HistoryCodec, EscapedZeroOrSurrogateIsCleanedEvenInCleanBytes) {
    Msg m;
    ASSERT_TRUE(decodeHistoryLine(R"({"conv":"p","text":"a\u0000b","name":"\ud800x"})", m, true));
    EXPECT_EQ(m.text, "a");
    EXPECT_EQ(m.name, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
}

// The fourteen stored fields, to compare two readings of one line.
JsonPairs storedFields(const Msg& m) {
    // Limiting the pairs to the fields a line stores keeps other members of Msg from making two
    // readings differ.
    return msgFieldPairs(m, kHistoryLineFields);
}

// The helpers below search the encoded line for this text and this av. If either value changes
// here without them, find returns npos and replace throws.
Msg sample() {
    Msg m;
    m.mid = "m1";
    m.cid = "bbbbbbbbbbbbbbbbbbbbbbbb";
    m.name = "Bea";
    m.text = "hello";
    m.time = "09:05";
    m.av = 2;
    return m;
}

// The sample's line with its text written as `text` (already escaped).
std::string withText(const std::string& text) {
    std::string line = encodeHistoryLine(sample());
    // The encoder ends its line with a newline, while the decoders are given the line without one.
    line.pop_back();
    const std::string from = "\"text\":\"hello\"";
    return line.replace(line.find(from), from.size(), "\"text\":\"" + text + "\"");
}
std::string withNumber(const std::string& key, const std::string& value) {
    std::string line = encodeHistoryLine(sample());
    line.pop_back();
    // Numbers are stored as quoted strings, so any text can stand in for one. The value searched
    // for is the 2 set by sample() for av, and 0 for another key, which fits fileSize as sample()
    // leaves it.
    const std::string from = "\"" + key + "\":\"" + (key == "av" ? "2" : "0") + "\"";
    return line.replace(line.find(from), from.size(), "\"" + key + "\":\"" + value + "\"");
}
std::string encoded(Msg m) {
    std::string line = encodeHistoryLine(m);
    line.pop_back();
    return line;
}

// Every line reads the same through the quick exact reading as through the
// generic decoder, and the quick one takes exactly the lines that are what
// the encoder gives (so they can stay ranges of the file).
TEST(HistoryCodec, ExactReadingAgreesWithTheDecoder) {
    Msg escapes = sample();
    escapes.text = "q\"b\\s\tt\nn\rr\x01\x1F\x7F/";
    Msg wide = sample();
    wide.text = "中文😀 é";
    wide.quoteName = "Zoë";
    Msg empty;
    empty.kind = MsgKind::Unknown;
    empty.conv = "x";
    Msg file = sample();
    file.kind = MsgKind::File;
    file.fileName = "a \"b\".pdf";
    file.filePath = "/home/u/a \"b\".pdf";
    // Both ends of the 64-bit range have to survive a round trip. The cases below go one step
    // beyond each: 9223372036854775808 is one past this maximum.
    file.fileSize = INT64_MAX;
    file.av = INT64_MIN;
    Msg sticker = sample();
    sticker.kind = MsgKind::fromWire("sticker");
    Msg escapedKind = sticker;
    escapedKind.kind = MsgKind::fromWire("a\tb");
    // Cases that edit the line do so on a copy, as replace and insert change a string in place.
    // Searches take the first match, so the one for the kind's value includes the start of the
    // text key after it: that finds the value "text", whose 6 characters, quotes included, are
    // replaced.
    std::string base = encoded(sample());
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"the encoder's line", base},
        {"every escape it writes", encoded(escapes)},
        {"UTF-8 text", encoded(wide)},
        {"empty values", encoded(empty)},
        {"largest numbers", encoded(file)},
        {"a kind of another program", encoded(sticker)},
        {"an escaped kind", encoded(escapedKind)},
        {"a kind spelt with an escape",
         std::string(base).replace(base.find("\"text\",\"text"), 6, "\"t\\u0065xt\"")},
        {"escaped zero byte", withText("a\\u0000b")},
        {"escaped control byte", withText("a\\u0001b")},
        {"upper-case escape", withText("a\\u001Fb")},
        {"escape for a tab", withText("a\\u0009b")},
        {"escaped letter", withText("\\u00e9")},
        {"surrogate pair", withText("\\ud83d\\ude00")},
        {"lone surrogate", withText("\\ud800x")},
        {"short escape", withText("\\u00")},
        {"escaped slash", withText("a\\/b")},
        {"backspace escape", withText("a\\bb")},
        {"raw tab", withText("a\tb")},
        {"raw zero byte", withText(std::string("a\0b", 3))},
        {"invalid UTF-8", withText("a\xFF")},
        {"overlong UTF-8", withText("\xC0\xAF")},
        {"encoded surrogate", withText("\xED\xA0\x80")},
        {"carriage return at the end", base + "\r"},
        {"blank at the end", base + " "},
        {"text after the record", base + "{}"},
        {"cut short", base.substr(0, base.size() - 3)},
        {"missing key", std::string(base).replace(base.find(",\"av\":\"2\""), 9, "")},
        {"extra key", std::string(base).insert(base.size() - 1, ",\"x\":\"y\"")},
        {"keys reordered", "{\"cid\":\"c\",\"mid\":\"m\"" + base.substr(base.find(",\"name\""))},
        {"key twice", std::string(base).insert(base.size() - 1, ",\"text\":\"again\"")},
        {"blank after a colon", std::string(base).replace(base.find(":"), 1, ": ")},
        {"blank after a comma", std::string(base).replace(base.find(","), 1, ", ")},
        {"empty conversation", std::string(base).replace(base.find("\"public\""), 8, "\"\"")},
        {"negative number", withNumber("av", "-5")},
        {"plus sign", withNumber("av", "+5")},
        {"leading zero", withNumber("av", "05")},
        {"zero", withNumber("av", "0")},
        {"minus zero", withNumber("av", "-0")},
        {"empty number", withNumber("av", "")},
        {"blank before a number", withNumber("fileSize", " 5")},
        {"letters after a number", withNumber("fileSize", "12abc")},
        {"past 64 bits", withNumber("fileSize", "9223372036854775808")},
        {"far past 64 bits", withNumber("fileSize", "99999999999999999999")},
        {"lowest", withNumber("fileSize", "-9223372036854775808")},
        {"below the lowest", withNumber("fileSize", "-9223372036854775809")},
        {"empty line", ""},
    };
    for (const auto& c : cases) {
        Msg generic, exact;
        const bool kept = decodeHistoryLine(c.line, generic, isCleanUtf8(c.line));
        const bool asEncoded = kept && encodeHistoryLine(generic) == c.line + "\n";
        const bool quick = decodeExactHistoryLine(c.line, exact);
        EXPECT_EQ(quick, asEncoded) << c.what;
        // A refusal sets no rule for what is left in exact, so the fields are compared only after
        // success.
        if (quick) {
            EXPECT_EQ(storedFields(exact), storedFields(generic)) << c.what;
        }
        // The loader's walk: the quick reading when it can, else the decoder.
        Msg loaded;
        // Fresh for each case, so a result cannot carry over from the line before. The loader must
        // keep the same lines as the general decoder, and wasExact must report whether the quick
        // reading was enough.
        bool wasExact = false;
        TextPool shared;
        EXPECT_EQ(decodeLoadedHistoryLine(c.line, loaded, false, &shared, wasExact), kept)
            << c.what;
        EXPECT_EQ(wasExact, quick) << c.what;
        if (kept) {
            EXPECT_EQ(storedFields(loaded), storedFields(generic)) << c.what;
        }
    }
}

}  // namespace
