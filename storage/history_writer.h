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
    // Loading: the file as read. The writer re-encodes each message it holds
    // (after `appended`), so that work stays off the window thread.
    std::string loadedFile;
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
