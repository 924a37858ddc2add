// Placeholders until the message store and composing land.
#include "conversations/compose.h"
#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/registries.h"

// Only hands ownership to g_msgs: no history is saved, no unread count changes and the view is not
// touched. These definitions share their signatures with store.cpp and selection.cpp, so a program
// links one set or the other.
void appendMessage(std::unique_ptr<Msg> msg, bool) { g_msgs.push_back(msg.release()); }
void switchConversation(const std::string& conv) { g_currentConv = conv; }
void onNewMessageEvent(std::unique_ptr<Msg> msg) { appendMessage(std::move(msg), false); }
void sendText() {}
void sendFiles(bool) {}
void sendFilePaths(const std::vector<std::string>&, bool) {}
void startQuote(const Msg&) {}
void clearQuote() {}
void prepareThumb(Msg&) {}
void copyTextW(const std::string&) {}
void saveFileAs(const Msg&) {}
void enterSelectMode(Msg*) {}
void toggleSelected(Msg*) {}
void exitSelectMode() {}
void updateSelectBar() {}
int selectedCount() { return 0; }
void deleteMessage(Msg*) {}
void deleteSelected() {}
void deleteCurrentConversation() {}
// Callers get an empty list, so there is no conversation to offer.
std::vector<ForwardTarget> forwardTargets() { return {}; }
void forwardSelectedTo(const std::string&) {}
