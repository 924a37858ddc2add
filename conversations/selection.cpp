/*
 * Runs selection mode and deletes local records on request. Marks live on the stored messages, so
 * counting and bulk deletion walk g_msgs, and entering or leaving the mode clears them all.
 * Deletions ask first, remove through the store, then rebuild the layout and hover state that the
 * removed rows made stale.
 */
#include "conversations/selection.h"

#include <algorithm>

#include "conversations/store.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"

namespace {

constexpr const char* kOnlyHere = "\n\n只删除你这台电脑上的记录，对方不受影响。";

// Accepts null, which lets selection mode start with nothing marked; a call record keeps its mark
// unchanged.
void markOnly(Msg* msg, bool mark) {
    if (msg && msg->kind != MsgKind::Call) msg->selected = mark;
}

// After rows went away: the hovered index and the layout are stale.
void relayoutAfterRemoval() {
    g_ui.resetChatHover();
    g_ui.layoutChat();
    g_ui.repaintChat();
}

}  // namespace

SelectionState& selectionState() {
    static SelectionState state;
    return state;
}

void enterSelectMode(Msg* first) {
    selectionState().active = true;
    for (Msg* m : g_msgs) m->selected = false;
    markOnly(first, true);
    g_ui.layoutMain();
    updateSelectBar();
    g_ui.repaintChat();
}

void toggleSelected(Msg* msg) {
    if (!selectionState().active || !msg) return;
    markOnly(msg, !msg->selected);
    updateSelectBar();
    g_ui.repaintChat();
}

void exitSelectMode() {
    selectionState().active = false;
    for (Msg* m : g_msgs) m->selected = false;
    g_ui.layoutMain();
    updateSelectBar();
    g_ui.repaintChat();
}

void updateSelectBar() {
    g_ui.showSelectBar(selectionState().active, "已选 " + std::to_string(selectedCount()) + " 条");
}

int selectedCount() {
    return static_cast<int>(
        std::count_if(g_msgs.begin(), g_msgs.end(), [](const Msg* m) { return m->selected; }));
}

void deleteMessage(Msg* msg) {
    // Looks the pointer up before reading through it, so one whose message has already left the
    // store is ignored.
    if (std::find(g_msgs.rbegin(), g_msgs.rend(), msg) == g_msgs.rend()) return;
    const char* what =
        msg->kind == MsgKind::Call ? "确定删除这条通话记录吗？" : "确定删除这条消息吗？";
    if (!g_ui.askYesNo(std::string(what) + kOnlyHere)) return;
    if (!removeMessage(msg)) return;  // gone while the question was open
    // The removed message may have been marked, which changes the count shown.
    if (selectionState().active) updateSelectBar();
    relayoutAfterRemoval();
    showToast("已删除本机记录");
}

void deleteSelected() {
    // Counted before the removal, after which the marks are gone with their messages.
    const int count = selectedCount();
    if (count == 0) {
        showToast("先选择要删除的消息");
        return;
    }
    if (!g_ui.askYesNo("确定删除选中的 " + std::to_string(count) + " 条消息吗？" + kOnlyHere))
        return;
    removeMessagesIf([](const Msg& m) { return m.selected; });
    exitSelectMode();
    relayoutAfterRemoval();
    showToast("已删除 " + std::to_string(count) + " 条本机记录");
}

void deleteCurrentConversation() {
    if (!g_ui.askYesNo("确定删除当前聊天的记录吗？\n\n只删除你这台电脑上的记录，对方和其他人的记录"
                       "不受影响，不能双向删除。"))
        return;
    const std::string conv = g_currentConv;
    const int count = removeMessagesIf([&](const Msg& m) { return m.conv == conv; });
    // The unread count is kept apart from the store, so removing messages does not lower it.
    g_unread[conv] = 0;
    if (selectionState().active) updateSelectBar();
    g_ui.scrollChatToTop();
    relayoutAfterRemoval();
    g_ui.repaintUsers();
    showToast("已删除本机聊天记录 " + std::to_string(count) + " 条");
}
