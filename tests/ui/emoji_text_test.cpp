// Emoji in painted text and in the input box come from the colour emoji font,
// at the size of the text around them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "tests/ui/chat_test_support.h"
#include "ui/emoji_text.h"
#include "ui/message_edit.h"
#include "ui/theme.h"

namespace {

using Runs = std::vector<std::pair<int, int>>;

TEST(EmojiRuns, FindsWholeSequences) {
    struct Case {
        QString text;
        Runs runs;
    };
    const Case cases[] = {
        {QStringLiteral("你好，world 123 #"), {}},
        {QStringLiteral("好😀"), {{1, 2}}},
        {QStringLiteral("❤️好"), {{0, 2}}},           // heart with variation selector 16
        {QStringLiteral("❤"), {}},                    // text presentation without the selector
        {QStringLiteral("❤︎"), {}},                  // ... or with selector 15
        {QStringLiteral("👍🏽!"), {{0, 4}}},           // skin tone
        {QStringLiteral("a👨‍👩‍👧b"), {{1, 8}}},         // ZWJ family
        {QStringLiteral("🏳️‍🌈"), {{0, 6}}},            // flag made of a ZWJ sequence
        {QStringLiteral("🇨🇳🇯🇵"), {{0, 4}, {4, 4}}},  // two regional-indicator flags
        {QStringLiteral("1️⃣ 2"), {{0, 3}}},          // keycap
        {QStringLiteral("#⃣"), {{0, 2}}},            // keycap without the selector
        {QStringLiteral("🏴󠁧󠁢󠁳󠁣󠁴󠁿"), {{0, 14}}},       // tag sequence (Scotland)
        {QStringLiteral("🕒 ✅ 🎉"), {{0, 2}, {3, 1}, {5, 2}}},
        {QString(QChar(0xD83D)), {}},                // a lone surrogate is no emoji
    };
    for (const Case& c : cases) EXPECT_EQ(emojiRuns(c.text), c.runs) << c.text.toStdString();
}

class EmojiPaintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    void TearDown() override { initTheme(96); }
};

struct Ink {
    int colourful = 0;  // pixels far from grey
    int top = -1, bottom = -1;
};

Ink inkOf(const QImage& img) {
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c == Qt::white) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            const int hi = std::max({c.red(), c.green(), c.blue()});
            const int lo = std::min({c.red(), c.green(), c.blue()});
            if (hi - lo > 16) ++ink.colourful;  // grey text has equal channels
        }
    return ink;
}

// One emoji of each kind users send, as drawn in a bubble, a name (single line
// with ellipsis) and measured: colour pixels, and as tall as the text's em.
TEST_F(EmojiPaintTest, EveryEmojiIsDrawnInColourAtTheTextSize) {
    const QString table[] = {
        QStringLiteral("😀"), QStringLiteral("😂"), QStringLiteral("🕒"),
        QStringLiteral("❤️"), QStringLiteral("🎉"), QStringLiteral("👍"),
        QStringLiteral("🙏"), QStringLiteral("👍🏽"), QStringLiteral("👩‍💻"),
        QStringLiteral("🇨🇳"), QStringLiteral("1️⃣"), QStringLiteral("🏳️‍🌈"),
        QStringLiteral("☀️"),  // also in the Chinese font, as a black outline
    };
    for (double dpi : {96.0, 144.0}) {
        initTheme(dpi);
        const int em = g_font.pixelSize();
        for (const QString& e : table) {
            for (int flags : {kWordBreak | kEditWrap, kSingleLine | kVCenter | kEndEllipsis}) {
                QImage img(sc(120), sc(40), QImage::Format_RGB32);
                img.fill(Qt::white);
                QPainter p(&img);
                preparePainter(p);
                drawTextC(p, e, img.rect(), g_font, colours::textPrimary, flags);
                p.end();
                const Ink ink = inkOf(img);
                EXPECT_GT(ink.colourful, em) << e.toStdString() << " at " << dpi;
                EXPECT_GE(ink.bottom - ink.top + 1, em * 3 / 4) << e.toStdString() << " at " << dpi;
            }
            // A joined sequence is one picture, about one em wide, not its parts side by side.
            EXPECT_LT(measureText(e, g_font, sc(400)).width(), 2 * em) << e.toStdString();
        }
        EXPECT_LT(measureText(QStringLiteral("👨‍👩‍👧"), g_font, sc(400)).width(), 2 * em);
        // A face is as tall as a Chinese character beside it.
        auto inkHeight = [](const QString& t) {
            QImage img(sc(60), sc(40), QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            preparePainter(p);
            drawTextC(p, t, img.rect(), g_font, colours::textPrimary, kWordBreak | kEditWrap);
            p.end();
            const Ink ink = inkOf(img);
            return ink.bottom - ink.top + 1;
        };
        EXPECT_GE(inkHeight(QStringLiteral("😀")), inkHeight(QStringLiteral("中")) - 1) << dpi;
    }
}

TEST(EmojiLayout, DropsOnlyTheSelectorsInsideEmojiAndMarksWhatIsLeft) {
    ensureGuiApp();
    struct Case {
        QString text, drawn;
        std::vector<std::pair<int, int>> marked;
    };
    const Case cases[] = {
        {QStringLiteral("1️⃣ ❤️ a\uFE0F"), QStringLiteral("1⃣ ❤ a\uFE0F"), {{0, 2}, {3, 1}}},
        {QStringLiteral("早☀️！"), QStringLiteral("早☀！"), {{1, 1}}},  // text-style without it
        {QStringLiteral("🏳️‍🌈"), QStringLiteral("🏳‍🌈"), {{0, 5}}},
        {QStringLiteral("👍🎉"), QStringLiteral("👍🎉"), {{0, 4}}},
        {QStringLiteral("平常的字"), QStringLiteral("平常的字"), {}},
    };
    for (const Case& c : cases) {
        const EmojiText e = emojiLayout(c.text, QFont());
        EXPECT_EQ(e.text, c.drawn) << c.text.toStdString();
        std::vector<std::pair<int, int>> marked;
        for (const auto& f : e.formats) marked.emplace_back(f.start, f.length);
        EXPECT_EQ(marked, c.marked) << c.text.toStdString();
    }
}

TEST_F(EmojiPaintTest, LongNameWithEmojiIsCutBetweenSequences) {
    initTheme(96);
    const QString name = QStringLiteral("👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻");
    QImage img(60, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawTextC(p, name, img.rect(), g_font, colours::textPrimary,
              kSingleLine | kVCenter | kEndEllipsis);
    p.end();
    // The ellipsis is the last thing drawn: its dots are grey, at the right.
    int rightmostColour = -1, rightmostInk = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            if (c == Qt::white) continue;
            rightmostInk = x;
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 16)
                rightmostColour = x;
        }
    EXPECT_GT(rightmostColour, 0);
    EXPECT_GT(rightmostInk, rightmostColour);
}

TEST_F(EmojiPaintTest, TheInputBoxShowsEmojiInColour) {
    initTheme(96);
    QWidget window;
    window.resize(400, 80);
    MessageEdit edit(&window);
    edit.setFont(g_font);
    edit.setGeometry(0, 0, 400, 80);
    edit.setText("好 😀 ❤️ 👨‍👩‍👧 🇨🇳 1️⃣");
    window.show();
    const Ink ink = inkOf(edit.viewport()->grab().toImage());
    EXPECT_GT(ink.colourful, 5 * g_font.pixelSize());
}

}  // namespace
