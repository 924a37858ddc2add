/*
 * Checks the plain rules of the basic types: the defaults of a message, what copying it shares,
 * how a conversation name is classified and how long a user counts as online.
 */
#include "core/entities.h"

#include <gtest/gtest.h>

namespace {

TEST(Msg, DefaultsAndCopiesShareThePreview) {
    const Msg blank;
    EXPECT_EQ(blank.kind, MsgKind::Text);
    EXPECT_EQ(blank.conv, "public");
    EXPECT_EQ(blank.fileSize, 0);
    EXPECT_EQ(blank.thumb, nullptr);
    EXPECT_FALSE(blank.selected);

    Bitmap preview(4, 4, QImage::Format_ARGB32);
    Msg photo;
    photo.kind = MsgKind::Photo;
    photo.thumb = &preview;
    photo.selected = true;
    photo.rowTop = -10000;
    const Msg copy = photo;
    EXPECT_EQ(copy.thumb, &preview);  // the same picture, owned by neither copy
    EXPECT_TRUE(copy.selected);
    EXPECT_EQ(copy.rowTop, -10000);
}

// "public" and names starting with "group:" are special, and whatever else comes is private, even
// "grp" and an empty name. "group:" alone is still a group, with an empty id.
TEST(Conversations, GroupIdsAndKinds) {
    struct {
        const char* conv;
        bool group, priv;
        const char* gid;
    } cases[] = {{"public", false, false, ""}, {"group:abc", true, false, "abc"},
                 {"group:", true, false, ""},  {"0123456789abcdef01234567", false, true, ""},
                 {"grp", false, true, ""},     {"", false, true, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(isGroupConv(c.conv), c.group) << c.conv;
        EXPECT_EQ(isPrivateConv(c.conv), c.priv) << c.conv;
        EXPECT_EQ(groupIdOfConv(c.conv), c.gid) << c.conv;
    }
    EXPECT_EQ(groupConv("abc"), "group:abc");
}

// The limit is inclusive: with a last hello at 1000, 1010 is exactly 10 seconds later and still
// online, 1011 is not.
TEST(User, OnlineForTenSecondsAfterTheLastHello) {
    User u;
    u.lastSeen = 1000;
    EXPECT_TRUE(isOnline(u, 1000));
    EXPECT_TRUE(isOnline(u, 1010));
    EXPECT_FALSE(isOnline(u, 1011));
}

}  // namespace
