// Draws the emoji typed into an edit box from the colour emoji font.
#pragma once

#include <QSyntaxHighlighter>

class EmojiHighlighter : public QSyntaxHighlighter {
  public:
    explicit EmojiHighlighter(QTextDocument* document);

  protected:
    void highlightBlock(const QString& text) override;
};
