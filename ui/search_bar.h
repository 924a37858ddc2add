// The chat's search bar (Ctrl+F): finds text in the shown conversation,
// highlights the matches, and steps through them with Enter (earlier) and
// Shift+Enter (later), showing where it is as "3/17".
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "conversations/find_text.h"

class QLabel;
class QLineEdit;
struct Msg;

// What the chat view paints while the bar is open.
struct ChatFindState {
    std::string needle;         // empty while no search runs
    const Msg* current = nullptr;  // the match stepped to
};
extern ChatFindState g_chatFind;

class SearchBar : public QWidget {
  public:
    explicit SearchBar(QWidget* parent);
    // Shows the bar for the current conversation with the focus in its box.
    void open();
    // Hides it, drops the highlights and gives the focus back to the input box.
    void close();
    // Earlier (-1) or later (+1) match, wrapping around.
    void step(int direction);
    // Runs the search again (the text or the conversation changed).
    void rerun();
    QLineEdit* edit() const { return edit_; }
    QString countText() const;
    int hitCount() const { return int(hits_.size()); }
    int currentIndex() const { return current_; }
    const std::string& conversation() const { return conv_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void showCurrent();

    QLineEdit* edit_;
    QLabel* count_;
    ConversationFinder finder_;
    std::vector<Msg*> hits_;
    int current_ = -1;
    std::string conv_;
};
