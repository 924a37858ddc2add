// Makes the reads of one data file fail as a missing permission or a failing
// disk would (the tests run as root, whom a mode of 000 does not stop). The
// file is known by its path when opened and by its inode when read, so a
// file renamed over it later reads normally again. Put back at destruction.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/data_file_read.h"

class ReadFaults {
  public:
    ReadFaults() = default;
    ~ReadFaults() { setDataFileCalls({}); }
    ReadFaults(const ReadFaults&) = delete;
    ReadFaults& operator=(const ReadFaults&) = delete;

    // Opening `path` fails with `error` (for each path named so).
    void failOpen(const std::string& path, int error = EACCES) {
        state().opens.emplace_back(path, error);
        install();
    }
    // The file now at `path` reads its first `at` bytes, then fails with `error`.
    void failReadsFrom(const std::string& path, uint64_t at, int error = EIO) {
        struct stat st{};
        ::stat(path.c_str(), &st);
        state().dev = st.st_dev;
        state().ino = st.st_ino;
        state().readsUpTo = at;
        state().readError = error;
        install();
    }
    // Both kinds end; the files read normally again.
    void clear() {
        setDataFileCalls({});
        state() = {};
    }

  private:
    struct State {
        std::vector<std::pair<std::string, int>> opens;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t readsUpTo = UINT64_MAX;
        int readError = 0;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void install() { setDataFileCalls({&openFile, &readAt}); }

    static int openFile(const char* path) {
        for (const auto& [failing, error] : state().opens) {
            if (failing != path) continue;
            errno = error;
            return -1;
        }
        return ::open(path, O_RDONLY | O_CLOEXEC);
    }
    static ssize_t readAt(int fd, void* buf, size_t len, off_t at) {
        struct stat st{};
        const uint64_t limit = state().readsUpTo;
        if (limit != UINT64_MAX && ::fstat(fd, &st) == 0 && st.st_dev == state().dev &&
            st.st_ino == state().ino) {
            if (static_cast<uint64_t>(at) >= limit) {
                errno = state().readError;
                return -1;
            }
            // A read across the bad place returns what lies before it, as a disk does.
            if (static_cast<uint64_t>(at) + len > limit) len = static_cast<size_t>(limit - at);
        }
        return ::pread(fd, buf, len, at);
    }
};
