// Photo previews are decoded only when shown; the store knows their size
// from the picture file's header alone.
#pragma once

#include "core/entities.h"

inline constexpr int kPreviewSide = 800;

// For a photo message with no preview size yet: the size of its preview (the
// picture fitted into kPreviewSide), from the file header. Stays 0 x 0 when
// the file is missing or not a readable picture.
void readPreviewSize(Msg& msg);
