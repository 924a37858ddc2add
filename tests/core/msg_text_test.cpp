/*
 * Checks MsgText, a string type whose copies share one block of bytes, and the pool that lets
 * equal texts share a block as well. sameBlock tells sharing apart from mere equality. The tests
 * cover use in place of std::string, separation after a change, copying across threads, and a pool
 * that drops values nobody holds. Lengths and positions count bytes, not characters.
 */
#include "core/msg_text.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "core/store_strings.h"

namespace {

// Takes a std::string reference, so the call compiles only if MsgText converts without a cast.
void takesString(const std::string& s, std::string& seen) {
    seen = s;
}
size_t takesView(std::string_view s) {
    return s.size();
}

TEST(MsgText, ReadsComparesAndAssignsLikeAString) {
    MsgText t = "好的";
    std::string seen;
    takesString(t, seen);
    EXPECT_EQ(seen, "好的");
    // Two characters of three UTF-8 bytes each, so the second one is found at 3.
    EXPECT_EQ(takesView(t), 6u);
    EXPECT_TRUE(t == "好的");
    EXPECT_TRUE("好的" == t);
    EXPECT_TRUE(t == std::string("好的"));
    EXPECT_TRUE(t != "ok");
    EXPECT_LT(MsgText("a"), "b");
    EXPECT_EQ(t + "!", "好的!");
    EXPECT_EQ("«" + t, "«好的");
    EXPECT_EQ(t.substr(0, 3), "好");
    EXPECT_EQ(t.find("的"), 3u);

    t = std::string("changed");
    EXPECT_EQ(t.str(), "changed");
    t += " again";
    EXPECT_EQ(t, "changed again");
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.str(), "");
    EXPECT_EQ(t, "");

    const bool none = false;
    // The branches have different types, so this checks that such an expression compiles and
    // yields the text of t.
    const std::string& either = none ? std::string("none") : t;
    EXPECT_EQ(either, "");

    std::map<std::string, int> byConv;
    MsgText conv = "group:g1";
    ++byConv[conv];
    EXPECT_EQ(byConv.count(conv), 1u);
}

// A copy shares the bytes; changing one leaves the other as it was.
TEST(MsgText, CopiesShareAndChangesDoNotLeak) {
    MsgText a = "shared text";
    MsgText b = a;
    EXPECT_TRUE(a.sameBlock(b));
    // Appending has to give b a block of its own first, or a would change with it.
    b += "!";
    EXPECT_EQ(a, "shared text");
    EXPECT_EQ(b, "shared text!");
    EXPECT_TRUE(MsgText().sameBlock(MsgText("")));  // empty holds nothing
}

// Copies made and dropped on other threads while the owner reads it.
TEST(MsgText, CopiesOnManyThreads) {
    const MsgText text = "a text sent to many peers";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                MsgText copy = text;
                ASSERT_EQ(copy.size(), text.size());
            }
        });
    // The owner reads the text while four threads copy and drop it 1000 times each.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(text, "a text sent to many peers");
    for (auto& t : threads) t.join();
}

TEST(MsgText, StoredMessagesShareRepeatedFields) {
    Msg a, b;
    for (Msg* m : {&a, &b}) {
        // Both messages build their values from separate strings, so a common block can come only
        // from shareRepeatedFields.
        m->cid = std::string("bbbbbbbbbbbbbbbbbbbbbbbb");
        m->name = std::string("Bea");
        m->conv = std::string("group:g1");
        m->time = std::string("09:05");
        m->text = std::string("own text");
    }
    shareRepeatedFields(a);
    shareRepeatedFields(b);
    EXPECT_TRUE(a.cid.sameBlock(b.cid));
    EXPECT_TRUE(a.name.sameBlock(b.name));
    EXPECT_TRUE(a.conv.sameBlock(b.conv));
    EXPECT_TRUE(a.time.sameBlock(b.time));
    // The message body is equal in both but is not put in the pool.
    EXPECT_FALSE(a.text.sameBlock(b.text));
    EXPECT_EQ(b.name, "Bea");
    EXPECT_TRUE(Msg().conv.sameBlock(Msg().conv));
}

// The pool drops values nobody holds when it grows; held ones stay shared.
TEST(MsgText, PoolKeepsHeldValuesThroughSweeps) {
    MsgText kept = storeText("kept value");
    // Each result is dropped at once, which leaves the pool full of values nobody holds, while
    // `kept` still holds its own.
    for (int i = 0; i < 5000; ++i) storeText("gone " + std::to_string(i));
    EXPECT_TRUE(storeText("kept value").sameBlock(kept));
    // The text must be right whether its entry was swept or not.
    EXPECT_EQ(storeText("gone 1"), "gone 1");
}

}  // namespace
