// Emoji in painted text: finding the emoji sequences of a text, so they are
// drawn from the colour emoji font at the size of the text around them
// (a plain font fallback would take monochrome outlines from whatever text
// font happens to hold the character, and split joined sequences).
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <utility>
#include <vector>

// The family of the colour emoji font the program draws emoji with.
inline constexpr const char* kEmojiFamily = "Noto Color Emoji";

// Each emoji sequence of the text as (start, length) in UTF-16 units: single
// emoji, emoji with skin tones or variation selector 16, ZWJ sequences,
// flags (pairs of regional indicators and tag sequences) and keycaps; one
// entry per sequence, so a text may be cut between any two.
std::vector<std::pair<int, int>> emojiRuns(const QString& text);
// `font` with the colour emoji family first, sized so that its pictures are
// as tall as the text's glyphs.
QFont emojiFont(const QFont& font);
// The text as drawn, with format ranges that draw its emoji in
// emojiFont(font). The variation selectors 16 inside emoji sequences are
// left out: the emoji font has no glyph for them, so a fallback font would
// take them and cut the sequence in two (a keycap would show as a digit
// beside an empty key); the font's sequences work without them.
struct EmojiText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};
EmojiText emojiLayout(const QString& text, const QFont& font);
