// Writing history.txt from the writer's content: an append when only lines
// were added at the end, else a complete history.tmp renamed over it. Both
// end in fsync, so a line that was reported written survives a crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/history_content.h"

// The file the writer last wrote or read, to tell that it is still that file
// before appending to it or copying from it.
struct HistoryFileId {
    bool known = false;
    uint64_t dev = 0, ino = 0, size = 0;
};

enum class HistoryWrite {
    Ok,
    Failed,   // nothing changed: the file is as it was
    NotOurs,  // the file is not the one last written (replaced or removed)
};

// Cuts the file to `at` if it is longer (a torn last line), appends `bytes`
// with one write and syncs. A failed write is cut back, leaving the file as
// it was. `id` follows the file.
HistoryWrite appendHistoryBytes(const std::string& path, HistoryFileId& id, uint64_t at,
                                std::string_view bytes);

// Writes the whole content to `tmpPath` (ranges of the current file copied
// from it), syncs it and renames it over `path`. `id` then names the new file.
HistoryWrite rewriteHistoryFile(const std::string& path, const std::string& tmpPath,
                                const HistoryContent& content, HistoryFileId& id);
