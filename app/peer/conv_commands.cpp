// The node's conversation commands. The node stands in for the window: it
// keeps the input box's text, answers questions with a preset answer (yes
// unless told otherwise) and prints what the store holds on request.
#include <string>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "conversations/compose.h"
#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "net/recipients.h"
#include "storage/history_codec.h"

namespace {

std::string s_inputBox;
bool s_nextAnswer = true;

// A command's "conv", or an error event when it names none.
bool namedConv(const JsonMap& cmd, std::string& conv) {
    conv = cmd.get("conv");
    if (conv.empty()) emitEvent("error", {{"text", "no conversation"}, {"cmd", cmd.get("cmd")}});
    return !conv.empty();
}

// Commands that name a conversation act in it, as a user would after clicking it.
void switchIfNamed(const JsonMap& cmd) {
    std::string conv = cmd.get("conv");
    if (!conv.empty() && conv != g_currentConv) switchConversation(conv);
}

// What a sending step reports once its messages are stored: a "sent" event
// for each, with the number of recipients, or an error when it made none.
SentFn reportSent(const JsonMap& cmd) {
    return [name = cmd.get("cmd")](const std::vector<const Msg*>& made) {
        if (made.empty())
            emitEvent("error", {{"text", name == "send" ? "nothing to send" : "file not found"},
                                {"cmd", name}});
        for (const Msg* m : made)
            emitEvent("sent",
                      {{"mid", m->mid}, {"targets", std::to_string(peersForConv(m->conv).size())}});
    };
}

// Runs `fn` on the stored message the command's "mid" names.
template <typename Fn>
void withMessage(const JsonMap& cmd, Fn&& fn) {
    if (Msg* m = findMessage(cmd.get("mid")))
        fn(m);
    else
        emitEvent("error", {{"text", "no such message"}, {"cmd", cmd.get("cmd")}});
}

JsonPairs storedPairs(const Msg& m) {
    // The stored fields as the history holds them, then the window's state.
    JsonPairs out = msgFieldPairs(m, kHistoryLineFields);
    out.insert(out.end(), {{"selected", m.selected ? "1" : "0"},
                           {"thumbW", std::to_string(m.thumbW)},
                           {"thumbH", std::to_string(m.thumbH)}});
    return out;
}

void printStore(const JsonMap& cmd) {
    std::string conv = cmd.has("conv") ? cmd.get("conv") : g_currentConv;
    int count = 0;
    for (const Msg* m : g_msgs) {
        if (m->conv != conv) continue;
        ++count;
        emitEvent("stored", storedPairs(*m));
    }
    JsonPairs summary = {{"conv", conv},
                         {"count", std::to_string(count)},
                         {"total", std::to_string(g_msgs.size())},
                         {"current", g_currentConv},
                         {"selectMode", selectionState().active ? "1" : "0"},
                         {"quoteId", composerQuote().active ? composerQuote().id : ""},
                         {"input", s_inputBox}};
    for (const auto& [c, n] : g_unread) summary.emplace_back("unread:" + c, std::to_string(n));
    for (const auto& [c, name] : g_convNames) summary.emplace_back("name:" + c, name);
    emitEvent("store", summary);
}

}  // namespace

void installConvHooks() {
    g_ui.inputText = [] { return s_inputBox; };
    g_ui.setInputText = [](const std::string& text) { s_inputBox = text; };
    g_ui.askYesNo = [](const std::string& text) {
        const bool answer = s_nextAnswer;
        s_nextAnswer = true;
        emitEvent("question", {{"text", text}, {"answer", answer ? "1" : "0"}});
        return answer;
    };
    g_ui.showSelectBar = [](bool visible, const std::string& caption) {
        emitEvent("selectbar", {{"visible", visible ? "1" : "0"}, {"caption", caption}});
    };
}

void registerConvCommands() {
    registerPeerCommand("send", [](const JsonMap& cmd) {
        switchIfNamed(cmd);
        g_ui.setInputText(cmd.get("text"));
        sendText(reportSent(cmd));
    });
    registerPeerCommand("sendfile", [](const JsonMap& cmd) {
        switchIfNamed(cmd);
        sendFilePaths({cmd.get("path")}, cmd.get("photo") == "1", reportSent(cmd));
    });
    registerPeerCommand("switch", [](const JsonMap& cmd) {
        if (std::string conv; namedConv(cmd, conv)) switchConversation(conv);
    });
    registerPeerCommand(
        "quote", [](const JsonMap& cmd) { withMessage(cmd, [](Msg* m) { startQuote(*m); }); });
    registerPeerCommand("unquote", [](const JsonMap&) { clearQuote(); });
    registerPeerCommand("select", [](const JsonMap& cmd) {
        withMessage(cmd, [](Msg* m) {
            if (selectionState().active)
                toggleSelected(m);
            else
                enterSelectMode(m);
        });
    });
    registerPeerCommand("unselect", [](const JsonMap&) { exitSelectMode(); });
    registerPeerCommand("delete", [](const JsonMap& cmd) { withMessage(cmd, deleteMessage); });
    registerPeerCommand("deleteSelected", [](const JsonMap&) { deleteSelected(); });
    registerPeerCommand("deleteConv", [](const JsonMap&) { deleteCurrentConversation(); });
    registerPeerCommand("forward", [](const JsonMap& cmd) {
        if (std::string conv; namedConv(cmd, conv)) forwardSelectedTo(conv);
    });
    registerPeerCommand("store", printStore);
    registerPeerCommand("answer",
                        [](const JsonMap& cmd) { s_nextAnswer = cmd.get("value") != "0"; });
}
