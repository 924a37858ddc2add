// Decoded photo previews, made when a row is first painted and kept in a
// cache of bounded size. A message's `thumb` points into the cache while its
// preview is held there and is reset when the preview is dropped.
#pragma once

#include <cstddef>

#include "core/entities.h"

// Window thread. The preview of a photo message, decoded on first use; null
// for other kinds and for photos whose file cannot be decoded.
const Bitmap* photoPreview(Msg& msg);
// Drops the cached preview of a message that is about to be destroyed.
void forgetPreview(Msg* msg);
void forgetAllPreviews();

// The cache keeps the most recently used previews within this many bytes of
// pixels (a full 800 x 800 preview is 2.5 MB).
inline constexpr size_t kPreviewCacheBytes = 96u << 20;
size_t previewCacheBytes();
void setPreviewCacheLimit(size_t bytes);  // for tests
