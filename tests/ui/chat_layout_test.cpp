// Row geometry: sizes by kind, placement of own and others' rows, quotes,
// call records, other conversations and the scale rule.
#include "ui/chat_layout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <new>

#include "tests/ui/chat_test_support.h"
#include "ui/chat_paint.h"

namespace {

class ChatLayoutTest : public ChatTest {
  protected:
    ChatLayoutResult layout(int width = 800, bool selectMode = false) {
        return layoutMessages(g_msgs, {width, 600, selectMode, g_currentConv, kOwnCid});
    }
};

TEST_F(ChatLayoutTest, PhotoPreviewsAreFittedInto320AndAtLeast60) {
    struct Case {
        int w, h;
        float scale;
        int shownW, shownH;
    } cases[] = {
        {1600, 400, 1.0f, 320, 80}, {40, 40, 1.0f, 60, 60},       {400, 1600, 1.0f, 80, 320},
        {200, 100, 1.0f, 200, 100}, {1600, 400, 1.25f, 400, 100}, {3000, 30, 1.0f, 320, 60},
    };
    for (const Case& c : cases) {
        initTheme(96.0 * c.scale);
        g_msgs.clear();
        Msg& m = addPhoto(c.w, c.h, false);
        layout();
        EXPECT_EQ(m.bubbleRect.width(), c.shownW) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(m.bubbleRect.height(), c.shownH) << c.w << "x" << c.h << " at " << c.scale;
        delete g_msgs.back();
    }
    g_msgs.clear();
}

TEST_F(ChatLayoutTest, VoiceBubblesGrowWithSecondsUpTo260) {
    struct Case {
        const char* text;
        int width;
        const char* label;
    } cases[] = {
        {"0", 126, "▶ 1″"},   {"1", 126, "▶ 1″"},   {"5", 150, "▶ 5″"},
        {"60", 260, "▶ 60″"}, {"abc", 126, "▶ 1″"}, {"-3", 126, "▶ 1″"},
    };
    for (const Case& c : cases) {
        Msg& m = add("voice", c.text, true);
        layout();
        EXPECT_EQ(m.bubbleRect.width(), c.width) << c.text;
        EXPECT_EQ(m.bubbleRect.height(), 44);
        EXPECT_EQ(voiceLabel(c.text), QString::fromUtf8(c.label));
    }
}

TEST_F(ChatLayoutTest, FileBadgeTakesUpToFourCharactersAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* badge;
    } cases[] = {
        {"report.pdf", "PDF"},      {"backup.tar.gz", "GZ"},
        {"notes.markdown", "MARK"}, {"README", "FILE"},
        {"trailing.", "FILE"},      {".bashrc", "BASH"},
        {"照片.Jpeg", "JPEG"},      {"", "FILE"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileBadge(c.name), QString::fromUtf8(c.badge)) << c.name;
}

TEST_F(ChatLayoutTest, TextBubblesAreLimitedByTheViewWidth) {
    EXPECT_EQ(chatBubbleLimit(500), 320);
    EXPECT_EQ(chatBubbleLimit(1000), 540);
    Msg& m = add("text", std::string(400, 'x') + " 很长的一段话，用来测试换行。", false);
    layout(1000);
    EXPECT_LE(m.bubbleRect.width(), 540);
    EXPECT_GT(m.bubbleRect.width(), 540 - 30) << "a long text fills about the widest bubble";
    const int tallAt1000 = m.bubbleRect.height();
    layout(500);  // the kept measurement must not survive a new width
    EXPECT_LE(m.bubbleRect.width(), 320);
    EXPECT_GT(m.bubbleRect.width(), 320 - 30);
    EXPECT_GT(m.bubbleRect.height(), tallAt1000);
}

TEST_F(ChatLayoutTest, ShortTextFitsItsOwnWidthOnOneLine) {
    Msg& shortMsg = add("text", "你好", false);
    Msg& twoLines = add("text", "你好\n世界", false);
    layout();
    const QSize measured = measureText(QStringLiteral("你好"), g_font, 1000);
    EXPECT_EQ(shortMsg.bubbleRect.width(), measured.width() + 26);
    EXPECT_EQ(shortMsg.bubbleRect.height(), measured.height() + 18);
    EXPECT_EQ(twoLines.bubbleRect.height(),
              measureText(QStringLiteral("你好\n世界"), g_font, 514).height() + 18);
    // Emoji come from their own, wider font: the bubble is as wide as they are drawn.
    Msg& emoji = add("text", "收到👍 我把演示稿也带上 🎉", false);
    layout();
    const QSize drawn = measureText(QStringLiteral("收到👍 我把演示稿也带上 🎉"), g_font, 1000);
    EXPECT_EQ(emoji.bubbleRect.width(), drawn.width() + 26);
    EXPECT_EQ(emoji.bubbleRect.height(), drawn.height() + 18);
}

TEST_F(ChatLayoutTest, OwnAndOthersRowsArePlacedOnTheirSides) {
    Msg& other = add("file", "", false);
    Msg& own = add("file", "", true);
    const ChatLayoutResult r = layout(800);
    // Others: avatar at the left margin, a name band of 20, bubble after the avatar and gap.
    EXPECT_EQ(other.rowTop, 18);
    EXPECT_EQ(other.bubbleRect, (Rect{18 + 38 + 10, 38, 66 + 272, 38 + 66}));
    // The menu pill sits after the bubble, level with its first line.
    const int pill = chatMenuPillWidth();
    EXPECT_EQ(other.menuRect, (Rect{338 + 6, 38 + 9, 338 + 6 + pill, 38 + 9 + 22}));
    EXPECT_EQ(other.rowHeight, 20 + 66 + 20);
    // Own: no name band, the bubble ends before the right avatar.
    const int right = 800 - 18 - 38 - 10;
    EXPECT_EQ(own.rowTop, 18 + 106 + 16);
    EXPECT_EQ(own.bubbleRect, (Rect{right - 272, own.rowTop, right, own.rowTop + 66}));
    const int ownLeft = right - 272;
    EXPECT_EQ(own.menuRect,
              (Rect{ownLeft - 6 - pill, own.rowTop + 9, ownLeft - 6, own.rowTop + 9 + 22}));
    EXPECT_EQ(own.contentRect, own.bubbleRect);
    EXPECT_EQ(own.quoteRect, Rect{});
    EXPECT_EQ(r.totalHeight, own.rowTop + own.rowHeight + 18);
    EXPECT_EQ(r.rows, 2);
}

TEST_F(ChatLayoutTest, QuotedBlockSitsAboveTheBubble) {
    Msg& other = add("file", "", false);
    other.quoteName = "小李";
    other.quoteText = "早上好";
    Msg& own = add("voice", "2", true);
    own.quoteName = "小李";
    own.quoteText = "早上好";
    layout(800);
    const int qh = 12 + measureText(QStringLiteral("小李：早上好"), g_fontSmall, 272 - 20).height();
    EXPECT_EQ(other.quoteRect, (Rect{66, 18 + 20, 66 + 272, 18 + 20 + qh}));
    EXPECT_EQ(other.bubbleRect.top, 18 + 20 + qh + 5);
    EXPECT_EQ(other.rowHeight, 20 + qh + 5 + 66 + 20);
    // A voice bubble is narrower than the 190 minimum of a quote block: the
    // block keeps its width and shares the bubble's right edge.
    const int right = 800 - 66;
    EXPECT_EQ(own.quoteRect.width(), 190);
    EXPECT_EQ(own.quoteRect.left, right - 190);
    EXPECT_EQ(own.bubbleRect.right, right);
    EXPECT_EQ(own.bubbleRect.top, own.rowTop + own.quoteRect.height() + 5);
}

TEST_F(ChatLayoutTest, CallRecordIsACentredPill) {
    Msg& call = add("call", "语音通话 01:05", false);
    layout(800);
    const int width = measureText(QStringLiteral("语音通话 01:05"), g_fontSmall, 400).width() + 28;
    const int x = (800 - width) / 2;
    EXPECT_EQ(call.bubbleRect, (Rect{x, 22, x + width, 50}));
    EXPECT_EQ(call.menuRect, (Rect{x + width + 6, 25, x + width + 6 + chatMenuPillWidth(), 47}));
    EXPECT_EQ(call.rowHeight, 40);
}

// The "···" pill hides nothing: not the sender's name above the bubble, not
// the bubble, not the quote; and its dots keep a margin from its ends.
TEST_F(ChatLayoutTest, MenuPillCoversNeitherNameNorContent) {
    for (double dpi : {96.0, 144.0}) {
        initTheme(dpi);
        for (Msg* m : g_msgs) delete m;
        g_msgs.clear();
        Msg& text = add("text", "一条比较长的消息，占满好几行：" + std::string(300, 'x'), false);
        Msg& quoted = add("text", "回复", false);
        quoted.quoteName = "小李";
        quoted.quoteText = "早上好";
        Msg& own = add("text", "好的", true);
        layout(sc(800));
        for (const Msg* m : {&text, &quoted, &own}) {
            const Rect& p = m->menuRect;
            const Rect name{m->bubbleRect.left, m->rowTop, m->bubbleRect.left + sc(300),
                            m->rowTop + sc(20)};
            auto overlaps = [&](const Rect& r) {
                return p.left < r.right && r.left < p.right && p.top < r.bottom && r.top < p.bottom;
            };
            EXPECT_FALSE(overlaps(m->bubbleRect)) << m->text;
            if (m->cid != kOwnCid) {
                EXPECT_FALSE(overlaps(name)) << m->text;
            }
            if (!m->quoteName.empty()) {
                EXPECT_FALSE(overlaps(m->quoteRect));
            }
            EXPECT_GE(p.left, 0);
            EXPECT_LE(p.right, sc(800));
        }
        const qreal dots = QFontMetricsF(g_fontBold).horizontalAdvance(QStringLiteral("···"));
        EXPECT_GE(chatMenuPillWidth() - dots, sc(14)) << "room for the outer dots";
    }
    initTheme(96);
}

TEST_F(ChatLayoutTest, OtherConversationsTakeNoSpace) {
    Msg& elsewhere = add("text", "别处", false, "group:g1");
    Msg& here = add("text", "这里", false);
    layout();
    EXPECT_EQ(elsewhere.rowTop, -10000);
    EXPECT_EQ(elsewhere.rowHeight, 0);
    EXPECT_EQ(here.rowTop, 18);
}

TEST_F(ChatLayoutTest, EmptyConversationIsExactlyTheViewHigh) {
    add("text", "别处", false, kPeerCid);
    const ChatLayoutResult r = layout();
    EXPECT_EQ(r.totalHeight, 600);
    EXPECT_EQ(r.rows, 0);
}

TEST_F(ChatLayoutTest, SelectionModeWidensTheMargins) {
    Msg& other = add("file", "", false);
    layout(800, true);
    EXPECT_EQ(other.rowTop, 52);
    EXPECT_EQ(other.bubbleRect.left, 52 + 38 + 10);
}

TEST_F(ChatLayoutTest, LengthsFollowTheScaleRule) {
    initTheme(120);  // 1.25
    Msg& other = add("file", "", false);
    layout(1000);
    // 18 -> 23 (22.5 rounds away from zero), 38 -> 48 (47.5), 10 -> 13 (12.5).
    EXPECT_EQ(other.rowTop, 23);
    EXPECT_EQ(other.bubbleRect.left, 23 + 48 + 13);
    EXPECT_EQ(other.bubbleRect.width(), 340);
    EXPECT_EQ(other.rowHeight, 25 + 83 + 25);
}

}  // namespace

namespace {

// The kept layout must always equal a layout of everything from scratch
// (for the shown conversation: it never touches the others).
class ChatLayoutKeptTest : public ChatTest {
  protected:
    struct Row {
        int32_t top, height;
        Rect bubble, menu, quote, content;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(const std::string& conv) {
        std::vector<Row> out;
        for (const Msg* m : g_msgs)
            if (m->conv == conv)
                out.push_back({m->rowTop, m->rowHeight, m->bubbleRect, m->menuRect, m->quoteRect,
                               m->contentRect});
        return out;
    }
    static void expectSameAsFresh(const ChatLayout& kept, const ChatLayoutResult& keptResult,
                                  const ChatLayoutInput& in, const std::string& step) {
        const std::vector<Row> keptRows = rows(in.conv);
        EXPECT_EQ(kept.top(), 0) << step;
        EXPECT_EQ(kept.bottom(), keptResult.totalHeight) << step;
        EXPECT_EQ(kept.rows().size(), static_cast<size_t>(keptResult.rows)) << step;
        for (Msg* m : g_msgs) m->rowTop = m->rowHeight = 12345;
        const ChatLayoutResult fresh = layoutMessages(g_msgs, in);
        EXPECT_EQ(keptResult.totalHeight, fresh.totalHeight) << step;
        EXPECT_EQ(keptResult.rows, fresh.rows) << step;
        EXPECT_TRUE(keptRows == rows(in.conv)) << step;
    }
    void expectSameAsFresh(const ChatLayoutInput& in, const char* step) {
        const ChatLayoutResult kept = layout_.run(g_msgs, in);
        expectSameAsFresh(layout_, kept, in, step);
    }
    ChatLayout layout_;
};

TEST_F(ChatLayoutKeptTest, MatchesAFreshLayoutThroughChanges) {
    ChatLayoutInput in{800, 600, false, kPublicConv, kOwnCid};
    add("text", "一", false);
    add("voice", "3", true).quoteName = "小王";
    expectSameAsFresh(in, "first layout");
    add("text", "新来的", true);
    add("text", "别处的", false, kPeerCid);
    expectSameAsFresh(in, "appended");
    delete g_msgs[1];
    g_msgs.erase(g_msgs.begin() + 1);
    expectSameAsFresh(in, "a middle message removed");
    delete g_msgs[0];
    g_msgs.erase(g_msgs.begin());
    add("text", "删一条又来一条", false);
    expectSameAsFresh(in, "one removed and one added");
    // The last message removed and a new one made at its address, with the same id.
    Msg* reused = g_msgs.back();
    const std::string mid = reused->mid;
    reused->~Msg();
    new (reused) Msg;
    reused->kind = MsgKind::Call;
    reused->text = "语音通话 00:05";
    reused->cid = kPeerCid;
    reused->mid = mid;
    expectSameAsFresh(in, "the last message replaced");
    in.width = 500;
    expectSameAsFresh(in, "narrower");
    in.selectMode = true;
    expectSameAsFresh(in, "selection mode");
    in.conv = kPeerCid;
    expectSameAsFresh(in, "another conversation");
    for (Msg* m : g_msgs) delete m;
    g_msgs.clear();
    expectSameAsFresh(in, "everything removed");
}

TEST_F(ChatLayoutKeptTest, ShortTextsKeepTheirSizeAcrossWidths) {
    Msg& shortText = add("text", "好的", false);
    Msg& longText = add("text", std::string(300, 'w') + " 结尾", false);
    layoutMessages(g_msgs, {1000, 600, false, kPublicConv, kOwnCid});
    const Rect shortAt1000 = shortText.bubbleRect;
    layoutMessages(g_msgs, {500, 600, false, kPublicConv, kOwnCid});
    EXPECT_EQ(shortText.bubbleRect.width(), shortAt1000.width());
    EXPECT_LE(longText.bubbleRect.width(), 320);
    layoutMessages(g_msgs, {1000, 600, false, kPublicConv, kOwnCid});
    EXPECT_GT(longText.bubbleRect.width(), 320) << "a wrapped text is measured again when wider";
}

}  // namespace

namespace {

class ChatLayoutLongTest : public ChatLayoutKeptTest {
  protected:
    // 3,000 messages, one in three in another conversation.
    void SetUp() override {
        ChatLayoutKeptTest::SetUp();
        const char* texts[] = {
            "好的", "第一行\n第二行", "ok", "😀😀 emoji",
            "一段很长很长的话，会在气泡里换行，一段很长很长的话，会在气泡里换行。"};
        for (int i = 0; i < 3000; ++i) {
            Msg& m = add(i % 50 == 0 ? "call" : "text", texts[i % 5], i % 4 == 0,
                         i % 3 == 1 ? kPeerCid : kPublicConv);
            if (i % 7 == 0) {
                m.quoteName = "小王";
                m.quoteText = texts[(i + 1) % 5];
            }
        }
    }
    static Msg* firstOf(const std::string& conv) {
        for (Msg* m : g_msgs)
            if (m->conv == conv) return m;
        return nullptr;
    }
    const ChatLayoutInput in_{700, 600, false, kPublicConv, kOwnCid};
};

// A long conversation shows its end at once: only the newest rows are
// placed, older ones stand for an estimated height each, messages arriving
// in between go below, looking through the rest of the store places nothing,
// and once every row is placed each is where a fresh layout puts it.
TEST_F(ChatLayoutLongTest, IsPlacedFromItsEndAndEstimatesTheRest) {
    layout_.run(g_msgs, in_, 1200);
    EXPECT_FALSE(layout_.complete());
    ASSERT_FALSE(layout_.rows().empty());
    EXPECT_LT(layout_.rows().size(), 100u);
    EXPECT_EQ(layout_.rows().back(), g_msgs[2999]);
    EXPECT_GE(layout_.bottom() - layout_.rows().front()->rowTop, 1200);
    EXPECT_GT(layout_.rows().front()->rowTop, 10 * 1200) << "the older rows take room above";
    EXPECT_EQ(firstOf(kPublicConv)->textExtent.boxWidth, -1) << "older rows are not measured yet";

    add("text", "新来的", false);
    layout_.run(g_msgs, in_);
    EXPECT_EQ(layout_.rows().back(), g_msgs.back()) << "placed below";

    const size_t placed = layout_.rows().size();
    layout_.takeShift();
    const int newestTop = g_msgs.back()->rowTop;
    layout_.scan(g_msgs, ChatLayout::Clock::time_point::max());
    // Counting the conversation's messages corrects the estimate of the part
    // not looked at before: the rows move, and say by how much.
    EXPECT_EQ(g_msgs.back()->rowTop, newestTop + layout_.takeShift());
    EXPECT_TRUE(layout_.complete());
    EXPECT_EQ(layout_.found(), 2001u);
    EXPECT_EQ(layout_.rows().size(), placed) << "looking through the store places nothing";
    EXPECT_EQ(firstOf(kPublicConv)->textExtent.boxWidth, -1);

    layout_.placeAll(g_msgs);
    EXPECT_EQ(layout_.rows().front(), firstOf(kPublicConv));
    expectSameAsFresh(layout_, {layout_.bottom(), static_cast<int>(layout_.rows().size())}, in_,
                      "all placed");
    add("text", "之后又来一条", true);
    expectSameAsFresh(in_, "appended after completion");
}

// Scrolling from the end to the very top, a screen at a time: the placed rows
// stay a bounded band around the view, the view reaches the first message at
// the top, and however the estimate is corrected the rows in view move only
// as the layout says (the view follows that move and shows the same rows).
TEST_F(ChatLayoutLongTest, ScrollingToTheTopKeepsTheViewAnchoredAndThePlacedRowsBounded) {
    layout_.run(g_msgs, in_, 1200);
    layout_.scan(g_msgs, ChatLayout::Clock::time_point::max());
    int scroll = layout_.bottom() - 600;
    layout_.takeShift();
    size_t mostPlaced = 0;
    int steps = 0;
    while (scroll > 0 && steps < 1000) {
        const auto [first, last] = layout_.rowsBetween(scroll, scroll + 600);
        ASSERT_LT(first, last) << "rows in view at " << scroll;
        const Msg* shown = layout_.rows()[first];
        const int shownAt = shown->rowTop - scroll;
        layout_.cover(g_msgs, scroll, scroll + 600, 600);
        scroll += layout_.takeShift();
        EXPECT_EQ(shown->rowTop - scroll, shownAt) << "the row in view stays put, step " << steps;
        mostPlaced = std::max(mostPlaced, layout_.rows().size());
        scroll = std::max(0, scroll - 600);
        ++steps;
    }
    layout_.cover(g_msgs, 0, 600, 600);
    layout_.takeShift();
    layout_.cover(g_msgs, 0, 600, 600);
    EXPECT_EQ(layout_.takeShift(), 0) << "once the first row is placed the top is exact";
    EXPECT_EQ(layout_.rows().front(), firstOf(kPublicConv));
    EXPECT_EQ(layout_.rows().front()->rowTop, 18);
    EXPECT_LT(mostPlaced, 1000u) << "never the whole conversation (2000 rows)";
    EXPECT_GT(steps, 20);
}

// The scroll bar dragged far from the placed rows: the window starts over at
// the same share of the conversation, and rows meet the view there.
TEST_F(ChatLayoutLongTest, AJumpFarAwayPlacesRowsThere) {
    layout_.run(g_msgs, in_, 1200);
    layout_.takeShift();
    const int middle = layout_.bottom() / 2;
    layout_.cover(g_msgs, middle, middle + 600, 600);
    const int at = middle + layout_.takeShift();
    const auto [first, last] = layout_.rowsBetween(at, at + 600);
    ASSERT_LT(first, last);
    const Msg* shown = layout_.rows()[first];
    const auto index = std::find(g_msgs.begin(), g_msgs.end(), shown) - g_msgs.begin();
    EXPECT_GT(index, 1200);
    EXPECT_LT(index, 1800);
    EXPECT_LT(layout_.rows().size(), 200u);
    EXPECT_NE(layout_.rows().back(), g_msgs.back()) << "the end is no longer placed";

    // A message arriving now adds an estimated row below, and scrolling to
    // the end places it last.
    const int bottom = layout_.bottom();
    Msg& late = add("text", "新来的", true);
    layout_.run(g_msgs, in_);
    EXPECT_GT(layout_.bottom(), bottom);
    layout_.cover(g_msgs, layout_.bottom() - 600, layout_.bottom(), 600);
    EXPECT_EQ(layout_.rows().back(), &late);
    EXPECT_EQ(layout_.bottom(), late.rowTop + late.rowHeight + 18) << "the end is exact";
}

TEST_F(ChatLayoutLongTest, PlacingAroundAMessageReachesItAndOnlyInTheShownConversation) {
    layout_.run(g_msgs, in_, 600);
    Msg* middle = g_msgs[1500];
    ASSERT_EQ(middle->conv, kPublicConv);
    EXPECT_TRUE(layout_.placeAround(g_msgs, middle, 600));
    const auto& rows = layout_.rows();
    const auto it = std::find(rows.begin(), rows.end(), middle);
    ASSERT_NE(it, rows.end());
    EXPECT_GE(middle->rowTop - rows.front()->rowTop, 600) << "a band above it";
    EXPECT_GE(rows.back()->rowTop + rows.back()->rowHeight + 16 - middle->rowTop, 600)
        << "and below";
    EXPECT_LT(rows.size(), 200u) << "no further than needed";
    EXPECT_FALSE(layout_.placeAround(g_msgs, g_msgs[1], 600)) << "another conversation's";
    Msg stranger;
    EXPECT_FALSE(layout_.placeAround(g_msgs, &stranger, 600)) << "not in the store";
    EXPECT_TRUE(layout_.placeAround(g_msgs, firstOf(kPublicConv), 600));
    EXPECT_EQ(layout_.rows().front(), firstOf(kPublicConv));
    EXPECT_EQ(firstOf(kPublicConv)->rowTop, 18);
    layout_.takeShift();
    // Around a placed message that is already covered nothing moves.
    EXPECT_TRUE(layout_.placeAround(g_msgs, firstOf(kPublicConv), 600));
    EXPECT_EQ(layout_.takeShift(), 0);
    EXPECT_EQ(firstOf(kPublicConv)->rowTop, 18);
}

// The first rows meeting a band of content, by binary search.
TEST_F(ChatLayoutLongTest, RowsBetweenAreThoseMeetingTheBand) {
    layout_.run(g_msgs, in_);
    const auto [first, last] = layout_.rowsBetween(5000, 5600);
    ASSERT_LT(first, last);
    for (size_t i = 0; i < layout_.rows().size(); ++i) {
        const Msg* m = layout_.rows()[i];
        const bool meets = m->rowTop + m->rowHeight >= 5000 && m->rowTop <= 5600;
        EXPECT_EQ(meets, i >= first && i < last) << i;
    }
}

}  // namespace
