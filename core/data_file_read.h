// Reading the program's own data files (settings, groups, history). A file
// that is missing is told apart from one that exists but cannot be opened or
// read to its end: the latter still holds the user's data and must never be
// replaced by what little could be read of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// A data file that exists but could not be read whole.
struct UnreadableFile {
    std::string path;
    int error = 0;  // errno of the open or read that failed
};

struct DataFileRead {
    bool missing = false;  // no such file: defaults apply, and writing it is safe
    std::string bytes;     // its first `limit` bytes when it was read
    std::optional<UnreadableFile> unreadable;
};

// Reads at most `limit` bytes. A directory, a failed open other than "no such
// file" and a read error before `limit` bytes or the end make it unreadable.
DataFileRead readDataFile(const std::string& path, size_t limit = SIZE_MAX);

// Every open and read of a data file goes through these two, so that a test
// can make either fail where it wants (a permission denied, a disk error
// halfway through); from any thread.
int openDataFile(const std::string& path);  // read-only; -1 with errno set
ssize_t readDataFileAt(int fd, void* buf, size_t len, uint64_t at);

// Tests only: stand-ins for open(path, O_RDONLY | O_CLOEXEC) and pread. Set
// before the reads start; nullptr puts the real call back.
struct DataFileCalls {
    int (*open)(const char* path) = nullptr;
    ssize_t (*readAt)(int fd, void* buf, size_t len, off_t at) = nullptr;
};
void setDataFileCalls(DataFileCalls calls);

// The reason of a failed read in words the user understands (Chinese).
std::string readErrorText(int error);
