/*
 * Checks the table that links each MsgField to a JSON key and a member of Msg. A message is filled
 * through the table with values that mostly name their own field, then read through the members
 * directly, through msgFieldPairs, and through JSON and back. The enum's values must run from 0 in
 * the order of kMsgFieldKeys, since the tests turn indexes into fields.
 */
#include "core/msg_fields.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Built from the size of the key table, so a field added there is covered by these tests without a
// change here.
std::vector<MsgField> allFields() {
    std::vector<MsgField> all;
    for (size_t i = 0; i < std::size(kMsgFieldKeys); ++i) all.push_back(static_cast<MsgField>(i));
    return all;
}

// Every field has a value of its own, so a table entry that points at the
// wrong member shows as a value in the wrong place.
Msg distinct() {
    Msg m;
    // Numbers the numeric fields in table order: the first one visited gets 1001 and the next
    // 1002. The checks on fileSize and av below therefore depend on fileSize coming first.
    int n = 0;
    for (MsgField f : allFields()) {
        const std::string key(msgFieldKey(f));
        if (f == MsgField::Kind)
            setMsgField(m, f, "sticker");
        else if (f == MsgField::GroupAllow || f == MsgField::GroupPublic)
            setMsgField(m, f, "1");
        else if (f == MsgField::FileSize || f == MsgField::Av)
            setMsgField(m, f, std::to_string(1000 + ++n));
        else
            setMsgField(m, f, key + "-value");
    }
    return m;
}

TEST(MsgFields, KeysAreDistinct) {
    // A set drops repeats, so its size matches the table's only when no key occurs twice.
    std::set<std::string_view> keys(std::begin(kMsgFieldKeys), std::end(kMsgFieldKeys));
    EXPECT_EQ(keys.size(), std::size(kMsgFieldKeys));
}

TEST(MsgFields, EachFieldIsItsOwnMember) {
    const Msg m = distinct();
    EXPECT_EQ(m.mid, "mid-value");
    EXPECT_EQ(m.filePath, "filePath-value");
    EXPECT_EQ(m.groupMembers, "groupMembers-value");
    EXPECT_EQ(m.kind.wire(), "sticker");
    EXPECT_TRUE(m.groupAllow && m.groupPublic);
    EXPECT_EQ(m.fileSize, 1001);
    EXPECT_EQ(m.av, 1002);
    for (const auto& [key, value] : msgFieldPairs(m, allFields())) {
        // These fields hold a fixed text, flag or number instead of key + "-value"; they are
        // checked one by one above.
        if (key == "kind" || key == "groupAllow" || key == "groupPublic" || key == "fileSize" ||
            key == "av")
            continue;
        EXPECT_EQ(value, key + "-value");
    }
}

TEST(MsgFields, WrittenFieldsReadBackTheSame) {
    const Msg m = distinct();
    JsonWriter w;
    writeMsgFields(w, m, allFields());
    const JsonMap r = parseJson(std::move(w).finish());
    EXPECT_EQ(r.size(), std::size(kMsgFieldKeys));
    // With or without cleaning, these plain values must come back unchanged.
    for (bool clean : {false, true}) {
        Msg back;
        readMsgFields(r, back, allFields(), clean);
        EXPECT_EQ(msgFieldPairs(back, allFields()), msgFieldPairs(m, allFields()));
    }
    // Missing keys read as empty, 0 and false; a zero byte ends a written text.
    Msg blank = distinct();
    // The message starts out full, so a field that a missing key failed to reset would show its
    // old value.
    readMsgFields(parseJson("{}"), blank, allFields());
    EXPECT_EQ(msgFieldPairs(blank, allFields()), msgFieldPairs(
                                                     [] {
                                                         // A new Msg is not quite the expected result: a
                                                         // missing kind reads as empty text, which is
                                                         // Unknown, and a missing conv reads as empty.
                                                         Msg e;
                                                         e.kind = MsgKind::Unknown;
                                                         e.conv = MsgText();
                                                         return e;
                                                     }(),
                                                     allFields()));
    Msg zero;
    // The length is given because the zero byte would otherwise end the literal after "a".
    zero.text = std::string("a\0b", 3);
    JsonWriter z;
    writeMsgFields(z, zero, std::vector<MsgField>{MsgField::Text});
    EXPECT_EQ(std::move(z).finish(), R"({"text":"a"})");
}

}  // namespace
