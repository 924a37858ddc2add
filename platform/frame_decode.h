// Decoding a received video frame, refusing pictures beyond a size before
// any pixel memory is taken for them.
#pragma once

#include <string>

#include "platform/image.h"

// A 32-bit ARGB picture, or null when the bytes are no picture, have no
// width, or are wider than maxWidth or taller than maxHeight.
Bitmap decodeFrameWithin(const std::string& bytes, int maxWidth, int maxHeight);
