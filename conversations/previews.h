// Decoded photo previews, asked for when a row is first painted, decoded off
// the window thread (which repaints when one is ready) and kept in a cache of
// bounded size. A message's `thumb` points into the cache while its preview
// is held there and is reset when the preview is dropped.
#pragma once

#include <cstddef>

#include "core/entities.h"

// Window thread. The preview of a photo message; null for other kinds, for
// photos whose file cannot be decoded or is past the limits, and while the
// first decode runs.
const Bitmap* photoPreview(Msg& msg);
// Window thread: the same, waiting for the decode when the preview is not
// cached yet (for an explicit action on one photo, such as copying it).
const Bitmap* decodedPreview(Msg& msg);
// Window thread: waits for the decodes asked for so far and caches them
// (also for tests and benchmarks, which have no event loop turning).
void finishPreviewDecodes();
// Drops the cached preview of a message that is about to be destroyed.
void forgetPreview(Msg* msg);
void forgetAllPreviews();

// The cache keeps the most recently used previews within this many bytes of
// pixels (a full 800 x 800 preview is 2.5 MB).
inline constexpr size_t kPreviewCacheBytes = 96u << 20;
size_t previewCacheBytes();
void setPreviewCacheLimit(size_t bytes);  // for tests
