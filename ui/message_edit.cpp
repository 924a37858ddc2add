/*
 * Keeps the message box within kMessageMaxLength and turns its keys and pastes into actions. Typed
 * characters, input-method commits and pasted text are checked against room() before they reach
 * the document, and the textChanged handler trims whatever gets past. A paste or drop goes to
 * offerToSend first and becomes text only when that declines. The constructor publishes the box as
 * g_edit, while installInputHooks lets code reach it through g_ui without knowing the widget type.
 */
#include "ui/message_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>

#include "conversations/compose.h"
#include "core/ui_hooks.h"
#include "ui/emoji_highlighter.h"
#include "ui/framed_edit.h"
#include "ui/paste_send.h"
#include "ui/theme.h"

MessageEdit* g_edit = nullptr;

namespace {

// The first `units` UTF-16 units of text, without splitting a character.
QString fitting(const QString& text, int units) {
    if (text.size() <= units) return text;
    // Cutting after a high surrogate would leave half a pair: with units = 5 and an emoji at
    // indexes 4 and 5, only the first four units are kept.
    if (units > 0 && text.at(units - 1).isHighSurrogate()) --units;
    // left() returns the whole text for a negative count, hence the floor of 0.
    return text.left(std::max(0, units));
}

}  // namespace

MessageEdit::MessageEdit(QWidget* parent) : QPlainTextEdit(parent) {
    g_edit = this;
    setPlaceholderText(QStringLiteral("输入消息，Enter 发送"));
    setFont(g_font);
    new EmojiHighlighter(document());
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(kEditFrameWidth, kEditFrameWidth, kEditFrameWidth, kEditFrameWidth);
    // Whatever way text arrives, the box never holds more than the limit.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString all = toPlainText();
        if (all.size() <= kMessageMaxLength) return;
        QTextCursor c = textCursor();
        // The front of the text is kept and the tail goes. The removal emits textChanged again,
        // and that nested run ends at the size test above.
        c.setPosition(fitting(all, kMessageMaxLength).size());
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    });
}

MessageEdit::~MessageEdit() {
    // An edit created later may have taken over g_edit, and its pointer must survive this
    // destructor.
    if (g_edit == this) g_edit = nullptr;
}

bool MessageEdit::event(QEvent* e) {
    // The box's own surface is only its frame; the viewport paints the text.
    if (e->type() == QEvent::Paint) {
        QPainter p(this);
        paintEditFrame(p, size(), hasFocus());
        return true;
    }
    // The frame is painted according to hasFocus(), so a focus change has to repaint it.
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) update();
    return QPlainTextEdit::event(e);
}

std::string MessageEdit::text() const {
    return toPlainText().toStdString();
}

void MessageEdit::setText(const std::string& text) {
    setPlainText(fitting(qs(text), kMessageMaxLength));
    moveCursor(QTextCursor::End);
}

int MessageEdit::room() const {
    const QTextCursor c = textCursor();
    const int selected = c.selectionEnd() - c.selectionStart();
    // The selection counts as free because the new text replaces it: 1990 units with 30 selected
    // leave 2000 - 1990 + 30 = 40.
    return std::max(0, kMessageMaxLength - static_cast<int>(toPlainText().size()) + selected);
}

void MessageEdit::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & Qt::ShiftModifier)) {
        if (room() > 0) textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    if (enter) {
        sendText();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        clearQuote();
        return;
    }
    const QString typed = e->text();
    // Only printable text is held back, so Backspace and other control keys still work in a full
    // box.
    if (!typed.isEmpty() && typed.at(0).isPrint() && room() < typed.size()) return;
    QPlainTextEdit::keyPressEvent(e);
}

void MessageEdit::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (commit.size() > room()) {
        // The preedit text, attributes and replacement range pass through unchanged; only the
        // commit is shortened.
        QInputMethodEvent cut(e->preeditString(), e->attributes());
        cut.setCommitString(fitting(commit, room()), e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

bool MessageEdit::canInsertFromMimeData(const QMimeData* source) const {
    return mimeHasOutgoing(source) || source->hasText();
}

void MessageEdit::insertFromMimeData(const QMimeData* source) {
    // True means the payload was taken for sending, so none of it may also land in the box as
    // text.
    if (offerToSend(source)) return;
    if (!source->hasText()) return;
    textCursor().insertText(fitting(source->text(), room()));
}

void installInputHooks(MessageEdit* edit) {
    // The hooks can outlive the edit; the QPointer then turns null, and they return an empty
    // string or do nothing.
    const QPointer<MessageEdit> e(edit);
    g_ui.inputText = [e] { return e ? e->text() : std::string(); };
    g_ui.setInputText = [e](const std::string& text) {
        if (e) e->setText(text);
    };
    g_ui.focusInput = [e] {
        if (e) e->setFocus();
    };
}
