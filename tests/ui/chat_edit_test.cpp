// The message edit: Enter sends, Shift+Enter breaks the line, Escape drops a
// quote, and the 2000-character limit however the text arrives.
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "conversations/compose.h"
#include "tests/ui/chat_test_support.h"
#include "ui/message_edit.h"

namespace {

// Each test sends key, paste or input method events straight to a MessageEdit; they are handled
// before the call returns, so results can be checked on the next line. installInputHooks() ties
// the edit to the compose logic, which puts sent messages into g_msgs, where sentTexts() reads
// them. The pending quote is global and is therefore switched off before and after each test.
class ChatEditTest : public ChatTest {
  protected:
    void SetUp() override {
        ChatTest::SetUp();
        edit_ = std::make_unique<MessageEdit>(nullptr);
        installInputHooks(edit_.get());
        g_myName.set("我");
        composerQuote().active = false;
    }
    void TearDown() override {
        // The edit goes before the base fixture takes down what it works with.
        edit_.reset();
        composerQuote().active = false;
        ChatTest::TearDown();
    }
    // Returns whether the edit took the key.
    bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(edit_.get(), &e);
        // A key event starts out accepted, so false means that the edit explicitly ignored it.
        return e.isAccepted();
    }
    void type(const QString& text) {
        // Key code 0 leaves only the text to act on. Each UTF-16 unit is its own key press, so an
        // emoji would arrive in two halves.
        for (QChar c : text) press(0, Qt::NoModifier, QString(c));
    }
    std::vector<std::string> sentTexts() const {
        std::vector<std::string> out;
        for (const Msg* m : g_msgs) out.push_back(m->text);
        return out;
    }

    std::unique_ptr<MessageEdit> edit_;
};

TEST_F(ChatEditTest, ShowsTheCue) {
    EXPECT_EQ(edit_->placeholderText(), QStringLiteral("输入消息，Enter 发送"));
}

TEST_F(ChatEditTest, EnterSendsAndShiftEnterBreaksTheLine) {
    type("first");
    press(Qt::Key_Return, Qt::ShiftModifier, "\r");
    type("second");
    EXPECT_TRUE(sentTexts().empty()) << "Shift+Enter never sends";
    EXPECT_EQ(edit_->text(), "first\nsecond");
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(sentTexts(), std::vector<std::string>{"first\nsecond"});
    EXPECT_EQ(edit_->text(), "");
    type("keypad");
    // The keypad key has its own code and always carries a modifier, which must not keep it from
    // sending.
    press(Qt::Key_Enter, Qt::KeypadModifier, "\r");
    EXPECT_EQ(sentTexts().size(), 2u);
}

TEST_F(ChatEditTest, BlankTextStaysInTheBox) {
    type("  ");
    press(Qt::Key_Return, Qt::ShiftModifier, "\r");
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(sentTexts().empty());
    // A refused send must also leave the text as it was, line break included.
    EXPECT_EQ(edit_->text(), "  \n");
}

TEST_F(ChatEditTest, EscapeDropsAQuoteAndIsSwallowedWithout) {
    type("draft");
    // Accepting the key keeps Qt from passing it on to a parent widget.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(edit_->text(), "draft") << "nothing visible happens without a quote";
    composerQuote().active = true;
    composerQuote().name = "小王";
    composerQuote().text = "你好";
    composerQuote().id = "x-1-1";
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(composerQuote().active);
    EXPECT_TRUE(composerQuote().name.empty() && composerQuote().text.empty() &&
                composerQuote().id.empty());
    EXPECT_EQ(edit_->text(), "draft");
}

TEST_F(ChatEditTest, HoldsAtMost2000Characters) {
    edit_->setText(std::string(2100, 'a'));
    EXPECT_EQ(edit_->toPlainText().size(), kMessageMaxLength) << "set from outside";
    // The emoji takes two UTF-16 units, making 2001. Cutting at 2000 would leave half of it, so it
    // is dropped whole and 1999 remain.
    edit_->setText(std::string(1999, 'a') + "😀");
    EXPECT_EQ(edit_->toPlainText(), QString(1999, 'a')) << "a character is never split";

    edit_->setText(std::string(1998, 'a'));
    // Two places are left: b and c fill them and d is refused.
    type("bcd");
    EXPECT_EQ(edit_->toPlainText(), QString(1998, 'a') + "bc") << "typing stops at the limit";
    press(Qt::Key_Return, Qt::ShiftModifier, "\r");
    EXPECT_EQ(edit_->toPlainText().size(), kMessageMaxLength) << "no line break past the limit";

    edit_->setText(std::string(1990, 'a'));
    QMimeData pasted;
    pasted.setText(QString(50, 'p'));
    edit_->insertFromMimeData(&pasted);
    EXPECT_EQ(edit_->toPlainText(), QString(1990, 'a') + QString(10, 'p')) << "paste is cut";

    // One place is left, so only the first of the four committed characters fits.
    edit_->setText(std::string(1999, 'a'));
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("中文输入"));
    QCoreApplication::sendEvent(edit_.get(), &composed);
    EXPECT_EQ(edit_->toPlainText(), QString(1999, 'a') + QStringLiteral("中"))
        << "input method text is cut";
}

TEST_F(ChatEditTest, ReplacingASelectionAtTheLimitStillWorks) {
    edit_->setText(std::string(2000, 'a'));
    edit_->selectAll();
    // The limit applies to the result: the 2000 selected characters leave before the new one
    // counts.
    type("z");
    EXPECT_EQ(edit_->text(), "z");
}

TEST_F(ChatEditTest, HooksReachTheEdit) {
    g_ui.setInputText("来自逻辑");
    EXPECT_EQ(g_ui.inputText(), "来自逻辑");
    // The hooks stay installed in g_ui, so they must notice that their edit is gone.
    edit_.reset();
    EXPECT_EQ(g_ui.inputText(), "") << "no edit, no text, no crash";
    g_ui.setInputText("ignored");
}

}  // namespace
