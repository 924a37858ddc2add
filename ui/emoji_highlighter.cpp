/*
 * Runs emojiRuns() over each text block Qt hands in and formats what it finds with emojiFont().
 */
#include "ui/emoji_highlighter.h"

#include <QTextCharFormat>
#include <QTextDocument>

#include "ui/emoji_text.h"

EmojiHighlighter::EmojiHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void EmojiHighlighter::highlightBlock(const QString& text) {
    const auto runs = emojiRuns(text);
    if (runs.empty()) return;
    QTextCharFormat emoji;
    // FontPropertiesAll carries the enlarged pixel size along with the family.
    emoji.setFont(emojiFont(document()->defaultFont()), QTextCharFormat::FontPropertiesAll);
    for (const auto& [start, length] : runs) setFormat(start, length, emoji);
}
