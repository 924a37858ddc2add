// Selection mode, local deletion and forwarding.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

// Window thread only. The marks themselves are Msg::selected.
struct SelectionState {
    bool active = false;          // selection mode is on
    void reset() { *this = {}; }  // tests start from this
};
SelectionState& selectionState();

// "选择" on a message: selection mode with only this message marked.
void enterSelectMode(Msg* first);
// A click on a row in selection mode; call records are never marked.
void toggleSelected(Msg* msg);
void exitSelectMode();
void updateSelectBar();
int selectedCount();
void deleteMessage(Msg* msg);      // asks first
void deleteSelected();             // asks first
void deleteCurrentConversation();  // asks first

struct ForwardTarget {
    std::string conv;
    std::string label;
};
// The conversations the forward dialog offers, in its order, after bringing
// the users panel's lists up to date.
std::vector<ForwardTarget> forwardTargets();
// Forwards the marked messages to `conv`, with the toasts, and leaves selection mode.
void forwardSelectedTo(const std::string& conv);
