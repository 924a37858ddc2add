/*
 * Checks how a message kind converts between its wire text and an id. Known texts map to named ids
 * and back; other text becomes Unknown but keeps its own wording. Equality therefore has two
 * forms: against an id it asks for the kind, and between two unknown kinds it also compares the
 * text.
 */
#include "core/msg_kind.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/store_strings.h"

namespace {

TEST(MsgKind, EachNameReadsAndWritesAsItsText) {
    const struct {
        const char* wire;
        MsgKind::Id id;
        bool hasFile;
    } cases[] = {{"text", MsgKind::Text, false},
                 {"photo", MsgKind::Photo, true},
                 {"file", MsgKind::File, true},
                 {"voice", MsgKind::Voice, true},
                 {"call", MsgKind::Call, false}};
    for (const auto& c : cases) {
        const MsgKind k = MsgKind::fromWire(c.wire);
        EXPECT_EQ(k, c.id) << c.wire;
        EXPECT_EQ(k.wire(), c.wire);
        EXPECT_EQ(MsgKind(c.id).wire(), c.wire);
        EXPECT_EQ(k.hasFile(), c.hasFile) << c.wire;
    }
    EXPECT_EQ(MsgKind(), MsgKind::Text);
}

// A kind this program does not know is kept as it came, to be saved and
// forwarded unchanged; it is none of the named kinds.
TEST(MsgKind, OtherTextIsKeptAsItCame) {
    // Matching is exact: a capital letter or a trailing blank or tab makes the text unknown, and
    // nothing is trimmed.
    for (const char* wire : {"sticker", "", "Photo", "photo ", "text\t"}) {
        const MsgKind k = MsgKind::fromWire(wire);
        EXPECT_EQ(k, MsgKind::Unknown) << wire;
        EXPECT_EQ(k.wire(), wire);
        EXPECT_FALSE(k.hasFile()) << wire;
    }
    EXPECT_EQ(MsgKind::fromWire("sticker"), MsgKind::fromWire("sticker"));
    // Both are Unknown, yet they differ because their texts do.
    EXPECT_FALSE(MsgKind::fromWire("sticker") == MsgKind::fromWire("gif"));
    EXPECT_FALSE(MsgKind::fromWire("") == MsgKind::fromWire("sticker"));
    // Made from the id alone, an unknown kind has empty text.
    EXPECT_EQ(MsgKind::fromWire(""), MsgKind(MsgKind::Unknown));

    std::ostringstream printed;
    printed << MsgKind::fromWire("sticker") << ' ' << MsgKind(MsgKind::Voice);
    EXPECT_EQ(printed.str(), "sticker voice");
}

TEST(MsgKind, SharedTextKeepsTheValue) {
    TextPool pool;
    // One kind carries its own text and the other is a named one; sharing through the pool must
    // change neither.
    MsgKind a = MsgKind::fromWire("sticker"), named(MsgKind::Photo);
    a.shareText(pool);
    named.shareText(pool);
    EXPECT_EQ(a.wire(), "sticker");
    EXPECT_EQ(named, MsgKind::Photo);
}

}  // namespace
