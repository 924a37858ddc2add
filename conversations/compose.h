// Turning what the user types or picks into messages of the current conversation.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

// Sends the input box's text (read and emptied through the UI hooks).
void sendText();
// Asks for files through the UI hooks, then sends them.
void sendFiles(bool isPhoto);
// Sends the given files in order as photo or file messages.
void sendFilePaths(const std::vector<std::string>& paths, bool isPhoto);
void startQuote(const Msg& msg);
void clearQuote();
void prepareThumb(Msg& msg);
void copyTextW(const std::string& text);
void saveFileAs(const Msg& msg);
