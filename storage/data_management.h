// What the program keeps on disk: usage figures of its folders and emptying
// them. Both walks stay inside the folder: a symbolic link is counted or
// removed as itself and never followed, and a file system mounted below is
// not entered, so no link or loop leads them elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct DirUsage {
    int64_t bytes = 0;
    int64_t files = 0;
};

// Adds the size and number of the files below `folder`, at any depth.
// A folder that cannot be listed adds nothing.
void dirStats(const std::string& folder, DirUsage& usage);

// Deletes everything below `folder`; the folder itself stays. A read-only
// subfolder is made writable first (its mode, not the files', blocks the
// deletion). Failures are ignored and the walk goes on.
void deleteDirContents(const std::string& folder);

// Whether `inner` is `outer` or lies below it, links resolved.
bool folderContains(const std::string& outer, const std::string& inner);

// A download folder that must not be emptied wholesale: the home folder, or
// one that holds the data, previous data or cache folder.
bool downloadsFolderTooBroad(const std::string& downloads);

// The data tab's figures, counted off the window thread.
struct DataFigures {
    int64_t messages = 0;
    std::string dataPath, downloadsPath, cachePath;
    DirUsage data, downloads, cache;
};
// Counts the three folders (slow on a large downloads folder: run on a worker).
void countFolders(DataFigures& figures);
// The four display lines.
std::array<std::string, 4> dataStatsLines(const DataFigures& figures);
