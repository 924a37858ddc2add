/*
 * Adds, removes and finds messages in the shared list while keeping history, previews, unread
 * counts and the chat view in step. Removals of chosen messages end in one routine that works on
 * ascending positions, while clearing everything takes its own path. The list holds raw pointers
 * that own their messages, so leaving it means an explicit delete.
 */
#include "conversations/store.h"

#include <algorithm>
#include <vector>

#include "conversations/compose.h"
#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/erase_at.h"
#include "core/registries.h"
#include "core/store_strings.h"
#include "core/ui_hooks.h"
#include "storage/history.h"

void appendMessage(std::unique_ptr<Msg> msg, bool scrollAlways) {
    const bool atBottom = g_ui.chatAtBottom();
    prepareThumb(*msg);
    shareRepeatedFields(*msg);
    const bool own = msg->cid == g_myCid;
    // Only the peer's messages name a private chat; an own one would label it with the user's own
    // name.
    if (isPrivateConv(msg->conv) && !own) g_convNames[msg->conv] = msg->name;
    const Msg& m = *g_msgs.emplace_back(msg.release());
    saveHistory();
    // An own message sent to another chat, as forwarding can do, also goes this way and so is not
    // counted as unread.
    if (m.conv == g_currentConv || own) {
        g_ui.layoutChat();
        if (atBottom || scrollAlways)
            g_ui.scrollChatToBottom();
        else
            g_ui.repaintChat();
    } else {
        ++g_unread[m.conv];
        g_ui.repaintUsers();
    }
}

void switchConversation(const std::string& conv) {
    if (selectionState().active) exitSelectMode();
    g_currentConv = conv;
    g_unread[conv] = 0;
    g_ui.resetChatHover();
    g_ui.layoutChat();
    g_ui.scrollChatToBottom();
    g_ui.layoutMain();
    g_ui.repaintUsers();
    g_ui.focusInput();
}

namespace {

// Removes the messages at these indices (ascending): the history is told
// which they are, so saving needs no walk of the store.
int removeAt(const std::vector<size_t>& ascending) {
    if (ascending.empty()) return 0;
    historyRemoving(ascending);
    for (size_t i : ascending) {
        // Dropping a preview writes to the message's thumb, so it must come before the delete.
        forgetPreview(g_msgs[i]);
        delete g_msgs[i];
    }
    eraseAt(g_msgs, ascending);
    saveHistory();
    return static_cast<int>(ascending.size());
}

}  // namespace

int removeMessagesIf(const std::function<bool(const Msg&)>& doomed) {
    std::vector<size_t> gone;
    for (size_t i = 0; i < g_msgs.size(); ++i)
        if (doomed(*g_msgs[i])) gone.push_back(i);
    return removeAt(gone);
}

bool removeMessage(const Msg* msg) {
    // Deletions are mostly of recent messages: look from the end.
    const auto it = std::find(g_msgs.rbegin(), g_msgs.rend(), msg);
    if (it == g_msgs.rend()) return false;
    // Turns the reverse position into a forward index: with 5 messages, a hit on the newest gives
    // 5 - 1 = 4.
    return removeAt({static_cast<size_t>(g_msgs.rend() - it - 1)}) == 1;
}

void clearAllMessages() {
    forgetAllPreviews();
    for (Msg* m : g_msgs) delete m;
    g_msgs.clear();
    saveHistory();
    g_unread.clear();
    if (composerQuote().active) clearQuote();
    g_ui.scrollChatToTop();
    g_ui.resetChatHover();
}

Msg* findMessage(const std::string& mid) {
    auto it =
        std::find_if(g_msgs.begin(), g_msgs.end(), [&](const Msg* m) { return m->mid == mid; });
    return it == g_msgs.end() ? nullptr : *it;
}
