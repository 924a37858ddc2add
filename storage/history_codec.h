// One line of the history file: the fourteen stored fields of a message.
#pragma once

#include <string>
#include <string_view>

#include "core/entities.h"

// The message's line, ending in a line feed. A stored message's line never
// changes, so it is made once when the message enters the store.
std::string encodeHistoryLine(const Msg& m);
void appendHistoryLine(std::string& out, const Msg& m);
// Fills `out` from one line. False when the line names no conversation; such a
// line is dropped. Missing keys read as empty (a missing kind too).
bool decodeHistoryLine(std::string_view line, Msg& out);
