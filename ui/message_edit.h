// The message input box: Enter sends, Shift+Enter breaks the line, Escape
// drops a pending quote; at most 2000 characters (UTF-16 units).
#pragma once

#include <QPlainTextEdit>
#include <string>

inline constexpr int kMessageMaxLength = 2000;

class MessageEdit : public QPlainTextEdit {
  public:
    explicit MessageEdit(QWidget* parent);
    ~MessageEdit() override;

    // The text with "\n" line breaks, as UTF-8.
    std::string text() const;
    // Replaces the content (cut to the limit) and puts the caret at the end.
    void setText(const std::string& text);

    // Pasted or dropped files and pictures are offered for sending; text is
    // cut to what still fits.
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

  private:
    // How many more UTF-16 units fit when the selection is replaced.
    int room() const;
};

// The one message edit of the main window, or null before it exists.
extern MessageEdit* g_edit;

// Points the input hooks of g_ui (inputText, setInputText, focusInput) at the edit.
void installInputHooks(MessageEdit* edit);
