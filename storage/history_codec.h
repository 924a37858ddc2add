// Lines of the history file: the fourteen stored fields of a message each.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/entities.h"

// The message's line, ending in a line feed. A stored message's line never
// changes, so it is made once when the message enters the store.
std::string encodeHistoryLine(const Msg& m);
void appendHistoryLine(std::string& out, const Msg& m);

// Fills `out` from one line. False when the line names no conversation; such a
// line is dropped. Missing keys read as empty (a missing kind too). Text goes
// through the usual cleaning (toWide) unless `cleanUtf8` says the line is
// valid UTF-8 without zero bytes, where cleaning could change nothing.
bool decodeHistoryLine(std::string_view line, Msg& out, bool cleanUtf8 = false);

// Valid UTF-8 without a zero byte: text that toWide would leave as it is.
bool isCleanUtf8(std::string_view bytes);

// Calls `each` with every message a history file holds, in order: lines split
// at line feeds (a carriage return before one is ignored by the decoder),
// empty lines skipped, lines without a conversation dropped.
void decodeHistoryFile(std::string_view file, const std::function<void(Msg&)>& each);
// The same walk, with every non-empty line (without its line feed), the
// offset it starts at, and its message or null when the line is dropped.
void forEachHistoryLine(std::string_view file,
                        const std::function<void(std::string_view, uint64_t, Msg*)>& each);
