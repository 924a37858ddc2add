// Chat messages between lab nodes: where each lands, and what is dropped.
#include <gtest/gtest.h>

#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

auto messageWithText(const std::string& text) {
    return
        [text](const Event& e) { return e.view("event") == "message" && e.view("text") == text; };
}

}  // namespace

TEST(LabMessages, LandInTheirConversation) {
    LAB_REQUIRED();
    Lab lab(4);
    LabNode a(lab, 0, "A"), b(lab, 1, "B"), c(lab, 2, "C");
    ASSERT_TRUE(allOnline({&a, &b, &c}));

    a.send({{"cmd", "send"}, {"conv", "public"}, {"text", "hello all"}});
    for (LabNode* n : {&b, &c}) {
        auto m = n->waitFor(messageWithText("hello all"), 5s);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->get("conv"), "public");
        EXPECT_EQ(m->get("cid"), a.cid());
        EXPECT_EQ(m->get("name"), "A");
        EXPECT_FALSE(m->get("mid").empty());
    }

    a.send({{"cmd", "send"}, {"conv", b.cid()}, {"text", "just for b"}});
    auto priv = b.waitFor(messageWithText("just for b"), 5s);
    ASSERT_TRUE(priv);
    EXPECT_EQ(priv->get("conv"), a.cid());

    // From a fourth host the nodes do not know: a private message addressed to
    // B but delivered to C, a group message adopting a group, and a message
    // without a scope.
    const std::string outsider = "0123456789abcdef01234567";
    ASSERT_TRUE(lab.inHost(3, [&] {
        JsonPairs misrouted = rawChatHeader(outsider, "X", "private", b.cid());
        setMember(misrouted, "text", "not for c");
        // Returns once C has dropped it, so its absence below is settled.
        EXPECT_TRUE(sendRawMessage(c.ip(), c.port(), misrouted, {}, true));

        JsonPairs group = rawChatHeader(outsider, "X", "group", "g1a2b");
        setMember(group, "text", "group hello");
        setMember(group, "groupName", "Team");
        setMember(group, "groupOwner", outsider);
        setMember(group, "groupMembers", outsider + "," + c.cid());
        EXPECT_TRUE(sendRawMessage(c.ip(), c.port(), group));

        JsonPairs unscoped = rawChatHeader(outsider, "X", "", "");
        unscoped.erase(unscoped.begin() + 12);  // no "scope" member at all
        setMember(unscoped, "text", "no scope");
        EXPECT_TRUE(sendRawMessage(c.ip(), c.port(), unscoped));
    }));
    auto groupMsg = c.waitFor(messageWithText("group hello"), 5s);
    ASSERT_TRUE(groupMsg);
    EXPECT_EQ(groupMsg->get("conv"), "group:g1a2b");
    auto groups = c.waitForEvent("groups", 5s);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->get("gid0"), "g1a2b");
    EXPECT_EQ(groups->get("name0"), "Team");
    auto unscoped = c.waitFor(messageWithText("no scope"), 5s);
    ASSERT_TRUE(unscoped);
    EXPECT_EQ(unscoped->get("conv"), "public");
    EXPECT_FALSE(c.waitFor(messageWithText("not for c"), 10ms));
    EXPECT_FALSE(c.waitFor(messageWithText("just for b"), 10ms));
}
