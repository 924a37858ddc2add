// Photo previews are decoded only when shown; the store knows their size
// from the picture file's header alone.
#pragma once

#include "core/entities.h"
#include "platform/image.h"

inline constexpr int kPreviewSide = 800;
// A photo past either limit shows as a file card; its pixels are never decoded.
inline constexpr int64_t kMaxPhotoFileBytes = 64 << 20;
inline constexpr int64_t kMaxPhotoPixels = 100'000'000;
// What decoding a preview may take: a JPEG is decoded at a reduced scale, so
// a large photo (or a small file whose header claims one) costs a few
// megabytes; other formats are decoded whole within the same pixel budget
// the image reader allows by default.
inline constexpr DecodeLimits kPhotoDecodeLimits{65535, kMaxPhotoPixels, 256};

// For a photo message with no preview size yet: the size of its preview (the
// picture fitted into kPreviewSide), from the file header. Stays 0 x 0 when
// the file is missing, not a readable picture, or past the limits above.
void readPreviewSize(Msg& msg);
