// The quick reading of history lines in exactly the layout appendHistoryLine
// writes: the fourteen keys in order, no blanks, the encoder's escapes and
// number forms, valid UTF-8. Such a line is by construction what the encoder
// gives for the message it holds, so the writer can keep it as a range of
// the file without encoding it again. Any other line is left to
// decodeHistoryLine, which reads it the same as ever.
#pragma once

#include <string_view>

#include "core/entities.h"

class TextPool;
// Gives the repeated fields (sender, name, kind, conversation, time, quoted
// name) the pool's shared blocks. Null: each field gets a block of its own.
using SharedText = TextPool*;

// Fills `out` and returns true when `line` (without its line feed) is exactly
// an encoded line naming a conversation; false for any other line, leaving
// `out` as it was. `cleanUtf8`: the caller knows the line is valid UTF-8
// without zero bytes (else it is checked here).
bool decodeExactHistoryLine(std::string_view line, Msg& out, bool cleanUtf8 = false,
                            SharedText share = nullptr);
