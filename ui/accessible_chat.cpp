/*
 * Describes the chat view to assistive technology as a list: the view's current rows, followed by
 * one notification part while a toast shows. Each query reads the view, the selection state and
 * the message afresh, so an index is good only until the rows change. Names and descriptions come
 * from messageSpeech and messageDetails, and announceToast raises an alert on the extra last part.
 */
#include "ui/accessible_chat.h"

#include <QTimer>

#include "conversations/compose.h"
#include "conversations/selection.h"
#include "core/clock.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "ui/accessible_painted.h"
#include "ui/chat_layout.h"
#include "ui/chat_paint.h"
#include "ui/chat_view.h"
#include "ui/main_header.h"
#include "ui/theme.h"

namespace {

bool toastShowing() {
    return statusTexts().toastShowing(tickMs());
}

bool opensContent(const Msg& m) {
    return m.kind == MsgKind::Photo || m.kind == MsgKind::File || m.kind == MsgKind::Voice;
}

std::string kindWord(const Msg& m) {
    if (m.kind == MsgKind::Photo) return "照片";
    if (m.kind == MsgKind::File) return "文件";
    if (m.kind == MsgKind::Voice) return "语音";
    if (m.kind == MsgKind::Call) return "通话记录";
    return "文字";
}

// A voice length below one second is spoken as 1, so the listener never hears "0 秒".
std::string contentSpeech(const Msg& m) {
    if (m.kind == MsgKind::Voice)
        return "[语音] " + std::to_string(std::max(1, voiceSeconds(m.text))) + " 秒";
    if (m.kind == MsgKind::File) return quoteExcerpt(m) + " · " + fmtSize(m.fileSize);
    if (m.kind == MsgKind::Photo) return quoteExcerpt(m);
    return m.text;
}

class ChatAccessible : public AccessiblePainted {
  public:
    explicit ChatAccessible(ChatView* view)
        : AccessiblePainted(view, QAccessible::List, "聊天记录"), view_(view) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Description) return AccessiblePainted::text(t);
        // The conversation it shows, or what the empty view says.
        return qs(partCount() == 0 ? emptyChatText(g_currentConv)
                                   : headerTexts(g_currentConv).title);
    }
    QAccessible::State state() const override {
        QAccessible::State s = AccessiblePainted::state();
        s.multiSelectable = selectionState().active;
        return s;
    }
    int partCount() const override {
        return int(view_->currentRows().size()) + (toastShowing() ? 1 : 0);
    }
    // The index must be below partCount(), as rows is indexed unchecked. With 3 rows, 0 to 2 are
    // messages and 3 is the toast.
    PaintedPart part(int index) const override {
        const std::deque<Msg*>& rows = view_->currentRows();
        if (size_t(index) == rows.size()) {
            PaintedPart toast;
            toast.role = QAccessible::Notification;
            toast.name = qs(statusTexts().toast);
            toast.rect = QRect(0, view_->height() - sc(60), view_->contentWidth(), sc(36));
            return toast;
        }
        const Msg& m = *rows[size_t(index)];
        PaintedPart p;
        p.role = QAccessible::ListItem;
        p.name = messageSpeech(m);
        p.description = messageDetails(m);
        p.rect = view_->rowRect(m);
        p.state.focusable = true;
        p.state.selectable = selectionState().active && m.kind != MsgKind::Call;
        p.state.selected = selectionState().active && m.selected;
        // While selecting, a press is offered on everything but call records, matching what is
        // selectable. Otherwise it needs something to act on: a photo, file or voice message, or a
        // quote.
        p.pressable = selectionState().active ? m.kind != MsgKind::Call
                                              : opensContent(m) || !m.quoteName.empty();
        return p;
    }
    // The toast's part leaves pressable false, so the action path never brings its index here.
    void pressPart(int index) override { view_->activateRow(index); }
    int focusedPart() const override { return view_->keyRow(); }

  private:
    ChatView* view_;
};

}  // namespace

// Own messages are told by cid, not by name, so another user with the same name is still announced
// by name. Call records are spoken without a sender.
QString messageSpeech(const Msg& m) {
    if (m.kind == MsgKind::Call) return qs(m.text);
    const std::string sender = m.cid == g_myCid ? "我" : std::string(m.name);
    return qs(sender + "：" + contentSpeech(m));
}

QString messageDetails(const Msg& m) {
    std::string s = kindWord(m) + " · " + m.time;
    if (!m.quoteName.empty()) s += " · 引用 " + m.quoteName + "：" + m.quoteText;
    return qs(s);
}

QAccessibleInterface* makeChatAccessible(ChatView* view) {
    return new ChatAccessible(view);
}

void announceToast(ChatView* view) {
    if (!QAccessible::isActive()) return;
    // Once the window thread is back in its loop: a toast may come in the
    // middle of a change to the store, and the rows must not be read half done.
    QTimer::singleShot(0, view, [view] {
        // Both the toast and the row count are read when the timer fires, since the toast may have
        // ended or rows may have been added by then. Passing the view as context drops the call if
        // the view is destroyed first.
        if (toastShowing()) notifyPart(view, int(view->currentRows().size()), QAccessible::Alert);
    });
}
