// Selection mode, local deletion and forwarding.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

void enterSelectMode(Msg* first);
void toggleSelected(Msg* msg);
void exitSelectMode();
void updateSelectBar();
int selectedCount();
void deleteMessage(Msg* msg);    // asks first
void deleteSelected();           // asks first
void deleteCurrentConversation();  // asks first

struct ForwardTarget {
    std::string conv;
    std::string label;
};
// The conversations the forward dialog offers, in its order.
std::vector<ForwardTarget> forwardTargets();
// Forwards the marked messages to `conv`, with the toasts.
void forwardSelectedTo(const std::string& conv);
