// Finding text in one conversation: what is searched, case, and the finder
// that narrows its last hits while the user keeps typing.
#include "conversations/find_text.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/core/numbered.h"

namespace {

class FindTextTest : public ::testing::Test {
  protected:
    Msg* add(MsgKind kind, const std::string& text, const std::string& conv = "public") {
        auto m = std::make_unique<Msg>();
        m->kind = kind;
        m->conv = conv;
        if (kind == MsgKind::File || kind == MsgKind::Photo)
            m->fileName = text;
        else
            m->text = text;
        m->mid = numbered("m", owned_.size());
        msgs_.push_back(m.get());
        owned_.push_back(std::move(m));
        return msgs_.back();
    }
    std::vector<std::unique_ptr<Msg>> owned_;
    std::vector<Msg*> msgs_;
};

TEST(ContainsFolded, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string hay, needle;
        bool found;
    };
    const Case cases[] = {
        {"Meeting at 3", "meeting", true}, {"MEETING", "meet", true},   {"会议室见", "会议", true},
        {"Émile", "émile", false},          {"abc", "abcd", false},      {"", "a", false},
        {"abc", "", false},                 {"xxAbCxx", "abc", true},    {"ab", "b", true},
    };
    for (const Case& c : cases) EXPECT_EQ(containsFolded(c.hay, c.needle), c.found) << c.hay;
}

TEST_F(FindTextTest, SearchesTextsAndFileNamesOfOneConversation) {
    Msg* a = add(MsgKind::Text, "周会改到下午");
    add(MsgKind::Text, "周会", "group:g1");  // another conversation
    Msg* file = add(MsgKind::File, "周会纪要.docx");
    Msg* photo = add(MsgKind::Photo, "周会白板.jpg");
    add(MsgKind::Voice, "周会");  // a voice message's text is its length, not words
    add(MsgKind::Call, "周会");
    add(MsgKind::Text, "无关");
    EXPECT_EQ(findInConversation(msgs_, "public", "周会"), (std::vector<Msg*>{a, file, photo}));
    EXPECT_TRUE(findInConversation(msgs_, "public", "").empty());
    EXPECT_EQ(findInConversation(msgs_, "public", "DOCX"), (std::vector<Msg*>{file}));
}

TEST_F(FindTextTest, FinderNarrowsAndStartsOverWhenTheStoreChanges) {
    add(MsgKind::Text, "ab");
    Msg* abc = add(MsgKind::Text, "abc");
    add(MsgKind::Text, "xyz");
    ConversationFinder finder;
    EXPECT_EQ(finder.find(msgs_, "public", "a").size(), 2u);
    EXPECT_EQ(finder.find(msgs_, "public", "abc"), (std::vector<Msg*>{abc}));
    // Shorter again: a fresh search, not the narrowed one.
    EXPECT_EQ(finder.find(msgs_, "public", "a").size(), 2u);
    Msg* later = add(MsgKind::Text, "abc again");
    EXPECT_EQ(finder.find(msgs_, "public", "abc"), (std::vector<Msg*>{abc, later}));
    // One gone, one added: same size, and still the right answer.
    msgs_.erase(msgs_.begin());
    Msg* last = add(MsgKind::Text, "abcd");
    EXPECT_EQ(finder.find(msgs_, "public", "abcd"), (std::vector<Msg*>{last}));
    EXPECT_EQ(finder.find(msgs_, "group:g1", "abcd").size(), 0u);
}

}  // namespace
