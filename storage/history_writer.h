// The thread that keeps history.txt equal to the store. The window thread
// hands over what changed (a few removed indices, a few new lines). Lines
// added at the end are appended to the file; any other change rewrites it
// through history.tmp, copying the kept lines from the file itself, so the
// writer holds no copy of lines already written. Changes that arrive while a
// write runs are taken together by the next write, so the file lags the store
// by at most one write and the last change is never lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/history_content.h"
#include "storage/history_file.h"

struct HistoryChange {
    // The list starts over for `path` (first save, loading, another folder).
    bool replaceAll = false;
    std::string path;
    std::string tmpPath;  // written first, then renamed over `path`
    // Loading only fills the writer's copy; it does not rewrite the file.
    bool write = true;
    // Indices into the list as it was before this change, ascending.
    std::vector<size_t> removed;
    // Whole lines, each ending in a line feed, added at the end.
    std::string appended;
    // Loading: the content as the loader made it (the store's earlier lines,
    // then the file's, each a range of the file where the file holds exactly
    // what the encoder gives), the file it read, and where a last line
    // without its line feed begins there (what a crash during an append
    // leaves). Replaces the content; `removed` and `appended` stay empty.
    bool loaded = false;
    HistoryContent content;
    HistoryFileId file;
    uint64_t tornAt = UINT64_MAX;
    // A file whose messages the store now holds in `path`'s lines (the ones
    // kept apart while history.txt could not be read): removed once a write
    // of `path` succeeded, or at once when `path` already holds them.
    std::string supersedes;
};

void submitHistoryChange(HistoryChange change);
// True once after a write found history.txt replaced or removed behind the
// writer's back: the next change must hand over every line (replaceAll).
bool historyWantsEveryLine();
// Blocks until every change handed over so far has been written (or its
// write failed). True when the last write succeeded.
bool waitHistoryWritten();

// A failed write is tried again after this long even if nothing changes.
inline constexpr int kHistoryRetryMs = 5000;
