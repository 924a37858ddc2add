// The message store: every shown message, in arrival order, owned here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/entities.h"

// Window thread. Takes ownership; scrollAlways forces the chat view down.
void appendMessage(std::unique_ptr<Msg> msg, bool scrollAlways);
void switchConversation(const std::string& conv);
// The new-message event: stores the message, then notifies and toasts.
void onNewMessageEvent(std::unique_ptr<Msg> msg);

// Removes and destroys (previews included) every stored message for which
// `doomed` is true, saves the history when any went, and returns how many.
int removeMessagesIf(const std::function<bool(const Msg&)>& doomed);
// Removes and destroys one stored message, as removeMessagesIf does, without
// looking at the others; false when it is not in the store.
bool removeMessage(const Msg* msg);
// Discards the whole store, writes the empty history, clears every unread
// count and a pending quote, and forgets the chat view's hover and scroll.
void clearAllMessages();
// The first stored message with this id, or null.
Msg* findMessage(const std::string& mid);
