// The window thread's handling of a message that arrived from a peer.
#include "conversations/store.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "core/ui_hooks.h"

namespace {

// Falls back to a generic label when the group is not in the panel's list.
std::string groupNameOf(const std::string& conv) {
    for (const Group& g : g_groupsUi)
        if (groupConv(g.gid) == conv) return g.name;
    return "群聊";
}

std::string notificationTitle(const Msg& m) {
    if (m.conv == kPublicConv) return "公共广场 · " + m.name;
    if (isGroupConv(m.conv)) return groupNameOf(m.conv) + " · " + m.name;
    return m.name + " 发来私聊消息";
}

std::string notificationBody(const Msg& m) {
    if (m.kind == MsgKind::Photo) return "[照片]";
    if (m.kind == MsgKind::Voice) return "[语音]";
    if (m.kind == MsgKind::File) return "[文件] " + m.fileName;
    return utf16Prefix(m.text, 120);
}

// An empty result means no toast: the message is in the open chat and the view is already at its
// end.
std::string toastFor(const Msg& m, bool current, bool atBottom) {
    if (current) return atBottom ? std::string() : m.name + " 发来新消息";
    if (m.conv == kPublicConv) return m.name + " 在公共广场发来新消息";
    if (isGroupConv(m.conv)) return m.name + " 在群聊发来新消息";
    return m.name + " 发来私聊消息";
}

}  // namespace

void onNewMessageEvent(std::unique_ptr<Msg> msg) {
    const bool current = msg->conv == g_currentConv;
    // Read before the append: the new row changes the layout, so the answer afterwards could
    // differ from what the user was looking at.
    const bool atBottom = g_ui.chatAtBottom();
    // The reference outlives the move, because the store takes over the same object and not a
    // copy.
    const Msg& m = *msg;
    appendMessage(std::move(msg), false);
    if (!g_ui.appInForeground()) {
        g_ui.askAttention();
        if (g_notify) g_ui.notifyMessage(notificationTitle(m), notificationBody(m), m.conv);
    }
    if (std::string toast = toastFor(m, current, atBottom); !toast.empty()) showToast(toast);
}
