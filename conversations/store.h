// The message store: every shown message, in arrival order, owned here.
#pragma once

#include <memory>
#include <string>

#include "core/entities.h"

// Window thread. Takes ownership; scrollAlways forces the chat view down.
void appendMessage(std::unique_ptr<Msg> msg, bool scrollAlways);
void switchConversation(const std::string& conv);
// The new-message event: stores the message, then notifies and toasts.
void onNewMessageEvent(std::unique_ptr<Msg> msg);
