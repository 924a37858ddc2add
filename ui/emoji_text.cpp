/*
 * Finds emoji sequences in UTF-16 text and prepares that text for drawing. emojiRuns() walks the
 * text and asks sequenceEnd() at each possible start; that function reads code points through
 * CodePoints and returns its own start when no emoji begins there. emojiLayout() then copies the
 * text without the U+FE0F inside the runs and gives the runs a format built by emojiFont().
 * Positions from emojiRuns() refer to the given text, those in EmojiText to its possibly shortened
 * copy.
 */
#include "ui/emoji_text.h"

#include <QTextCharFormat>
#include <cmath>

namespace {

struct Range {
    char32_t first, last;
};

bool inRanges(char32_t c, const Range* begin, const Range* end) {
    for (const Range* r = begin; r != end; ++r)
        if (c >= r->first && c <= r->last) return true;
    return false;
}

// Characters shown as emoji even without a variation selector.
constexpr Range kEmojiByDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F170, 0x1F171},
    {0x1F17E, 0x1F17F}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
    {0x1F201, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7FF},
    {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Symbols that are text by default and become emoji with U+FE0F (or inside
// a joined sequence).
constexpr Range kEmojiWithSelector[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x21AA}, {0x2300, 0x23FF}, {0x24C2, 0x24C2}, {0x25AA, 0x25FE},
    {0x2600, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B55}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299},
};

// U+FE0E asks for the text form of the character before it, U+FE0F for the emoji form; U+200D
// joins emoji into one picture.
constexpr char32_t kZwj = 0x200D, kVs15 = 0xFE0E, kVs16 = 0xFE0F, kKeycap = 0x20E3;

bool emojiByDefault(char32_t c) {
    return inRanges(c, std::begin(kEmojiByDefault), std::end(kEmojiByDefault));
}
bool emojiWithSelector(char32_t c) {
    return inRanges(c, std::begin(kEmojiWithSelector), std::end(kEmojiWithSelector));
}
bool skinTone(char32_t c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}
bool tag(char32_t c) {
    return c >= 0xE0020 && c <= 0xE007F;
}
bool regionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}
bool keycapBase(char32_t c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

// Reads code points of a UTF-16 text; an unpaired surrogate reads as itself.
class CodePoints {
  public:
    explicit CodePoints(const QString& s) : s_(s) {}
    bool atEnd(int i) const { return i >= s_.size(); }
    char32_t at(int i) const {
        // Zero past the end belongs to none of the character classes, so look-ahead needs no
        // bounds check.
        if (atEnd(i)) return 0;
        const QChar c = s_[i];
        if (c.isHighSurrogate() && i + 1 < s_.size() && s_[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, s_[i + 1]);
        return c.unicode();
    }
    int next(int i) const { return i + (at(i) > 0xFFFF ? 2 : 1); }

  private:
    // A reference, so the text must outlive the reader.
    const QString& s_;
};

// Where the emoji sequence starting at i ends, or i when none starts there.
int sequenceEnd(const CodePoints& cp, int i) {
    const char32_t first = cp.at(i);
    int j = cp.next(i);
    // A digit counts only when the keycap mark follows: "1", U+FE0F, U+20E3 from 0 ends at 3,
    // while a plain 1 returns i.
    if (keycapBase(first)) {
        if (cp.at(j) == kVs16) j = cp.next(j);
        return cp.at(j) == kKeycap ? cp.next(j) : i;
    }
    // Indicators pair from the left: three in a row give one flag of 4 units and a single one of
    // 2.
    if (regionalIndicator(first)) return regionalIndicator(cp.at(j)) ? cp.next(j) : j;
    const bool selected = cp.at(j) == kVs16;
    if (cp.at(j) == kVs15) return i;
    // U+2764, a heart, is text alone and a run of 2 units with U+FE0F; U+1F600 needs no selector.
    if (!emojiByDefault(first) && !(emojiWithSelector(first) && selected)) return i;
    for (;;) {
        const char32_t c = cp.at(j);
        if (c == kVs16 || c == kKeycap || skinTone(c) || tag(c)) {
            j = cp.next(j);
        } else if (c == kZwj && (emojiByDefault(cp.at(cp.next(j))) ||
                                 emojiWithSelector(cp.at(cp.next(j))))) {
            // A joiner counts only with an emoji behind it; both are taken, and the loop goes on
            // to that emoji's own modifiers. U+1F468, U+200D, U+1F469 takes 2 + 1 + 2 = 5 units.
            j = cp.next(cp.next(j));
        } else {
            return j;
        }
    }
}

}  // namespace

std::vector<std::pair<int, int>> emojiRuns(const QString& text) {
    std::vector<std::pair<int, int>> runs;
    const CodePoints cp(text);
    for (int i = 0; !cp.atEnd(i);) {
        // Most texts hold no emoji: skip plain characters quickly.
        if (text[i].unicode() < 0x23 || (text[i].unicode() > 0x39 && text[i].unicode() < 0xA9)) {
            // Digits, # and * lie from 0x23 to 0x39 and may start a keycap, so they go on to the
            // full test.
            ++i;
            continue;
        }
        const int end = sequenceEnd(cp, i);
        if (end == i) {
            // Steps over both halves of a surrogate pair, so that the next test starts on a whole
            // character.
            i = cp.next(i);
            continue;
        }
        runs.emplace_back(i, end - i);
        i = end;
    }
    return runs;
}

// A pixel size of 20 becomes 22; a font sized in points reports -1 there and keeps its size.
QFont emojiFont(const QFont& font) {
    QFont f = font;
    QStringList families = font.families();
    families.prepend(QString::fromLatin1(kEmojiFamily));
    f.setFamilies(families);
    // The emoji font draws its pictures a tenth smaller than its em, the
    // Chinese glyphs fill theirs: a tenth more makes them as tall.
    if (font.pixelSize() > 0) f.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * 1.1)));
    return f;
}

EmojiText emojiLayout(const QString& text, const QFont& font) {
    EmojiText out;
    const auto runs = emojiRuns(text);
    if (runs.empty()) {
        out.text = text;
        return out;
    }
    QTextCharFormat emoji;
    emoji.setFont(emojiFont(font), QTextCharFormat::FontPropertiesAll);
    const QChar vs16 = QChar(char16_t(kVs16));
    out.text.reserve(text.size());
    int copied = 0;
    for (const auto& [start, length] : runs) {
        out.text += QStringView(text).mid(copied, start - copied);
        const int from = int(out.text.size());
        for (int i = start; i < start + length; ++i)
            if (text[i] != vs16) out.text += text[i];
        // Ranges count in the output: "a", U+2764, U+FE0F, "b" has the run (1, 2), but its range
        // is (1, 1) once the selector is gone.
        const int drawn = int(out.text.size()) - from;
        // Neighbouring sequences share one range: fewer format changes.
        if (!out.formats.isEmpty() &&
            out.formats.back().start + out.formats.back().length == from)
            out.formats.back().length += drawn;
        else
            out.formats.append({from, drawn, emoji});
        copied = start + length;
    }
    out.text += QStringView(text).mid(copied);
    return out;
}
