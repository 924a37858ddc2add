// Text helpers. Text in memory is UTF-8; lengths and cuts that the program
// states in characters count UTF-16 code units, as the peers it talks to do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text leaving the program: everything up to the first zero byte.
std::string toUtf8(std::string_view text);
// Text entering the program from the wire or a file: up to the first zero
// byte, with every invalid UTF-8 sequence replaced by U+FFFD.
std::string toWide(std::string_view bytes);

size_t utf16Length(std::string_view text);
// The longest prefix of at most `units` UTF-16 code units that does not split
// a character.
std::string utf16Prefix(std::string_view text, size_t units);

// The text on one line: every control character becomes a space.
std::string oneLine(std::string_view text);
std::string lowerW(std::string_view text);
std::string trimW(std::string_view text);
// The name with the nine reserved characters as "_"; "file" for "", "." and "..".
std::string sanitizeFileName(std::string_view name);
std::string fmtSize(int64_t bytes);
