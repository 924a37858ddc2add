// The scan the encoder makes over every value, for readers that check
// whether text is exactly in the encoder's form.
#pragma once

#include <cstddef>

// Index of the first byte at or after `i` that the encoder escapes (a control
// byte, '"' or '\\'), or `n` when there is none.
size_t jsonEscapeAt(const char* p, size_t i, size_t n);
