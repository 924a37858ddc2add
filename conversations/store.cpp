#include "conversations/store.h"

#include <algorithm>

#include "conversations/compose.h"
#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/registries.h"
#include "core/store_strings.h"
#include "core/ui_hooks.h"
#include "storage/history.h"

void appendMessage(std::unique_ptr<Msg> msg, bool scrollAlways) {
    const bool atBottom = g_ui.chatAtBottom();
    prepareThumb(*msg);
    shareRepeatedFields(*msg);
    const bool own = msg->cid == g_myCid;
    if (isPrivateConv(msg->conv) && !own) g_convNames[msg->conv] = msg->name;
    const Msg& m = *g_msgs.emplace_back(msg.release());
    saveHistory();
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
    if (g_selectMode) exitSelectMode();
    g_currentConv = conv;
    g_unread[conv] = 0;
    g_ui.resetChatHover();
    g_ui.layoutChat();
    g_ui.scrollChatToBottom();
    g_ui.layoutMain();
    g_ui.repaintUsers();
    g_ui.focusInput();
}

int removeMessagesIf(const std::function<bool(const Msg&)>& doomed) {
    int removed = 0;
    std::erase_if(g_msgs, [&](Msg* m) {
        if (!doomed(*m)) return false;
        forgetPreview(m);
        delete m;
        ++removed;
        return true;
    });
    if (removed) saveHistory();
    return removed;
}

void clearAllMessages() {
    forgetAllPreviews();
    for (Msg* m : g_msgs) delete m;
    g_msgs.clear();
    saveHistory();
    g_unread.clear();
    if (g_quoteActive) clearQuote();
    g_ui.scrollChatToTop();
    g_ui.resetChatHover();
}

Msg* findMessage(const std::string& mid) {
    auto it =
        std::find_if(g_msgs.begin(), g_msgs.end(), [&](const Msg* m) { return m->mid == mid; });
    return it == g_msgs.end() ? nullptr : *it;
}
