#include "core/data_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<int (*)(const char*)> s_open{nullptr};
std::atomic<ssize_t (*)(int, void*, size_t, off_t)> s_readAt{nullptr};

}  // namespace

int openDataFile(const std::string& path) {
    if (auto open = s_open.load(std::memory_order_acquire)) return open(path.c_str());
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ssize_t readDataFileAt(int fd, void* buf, size_t len, uint64_t at) {
    const off_t offset = static_cast<off_t>(at);
    if (auto readAt = s_readAt.load(std::memory_order_acquire)) return readAt(fd, buf, len, offset);
    return ::pread(fd, buf, len, offset);
}

void setDataFileCalls(DataFileCalls calls) {
    s_open.store(calls.open, std::memory_order_release);
    s_readAt.store(calls.readAt, std::memory_order_release);
}

DataFileRead readDataFile(const std::string& path, size_t limit) {
    DataFileRead r;
    const int fd = openDataFile(path);
    if (fd < 0) {
        if (errno == ENOENT)
            r.missing = true;
        else
            r.unreadable = UnreadableFile{path, errno};
        return r;
    }
    struct stat st{};
    if (::fstat(fd, &st) == 0) {
        // Opening a directory read-only succeeds, so it is caught here and reported as EISDIR.
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            r.unreadable = UnreadableFile{path, EISDIR};
            return r;
        }
        if (st.st_size > 0)
            r.bytes.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), limit));
    }
    char buf[65536];
    while (r.bytes.size() < limit) {
        // The bytes gathered so far are also the next offset, so a short or interrupted read
        // resumes at the right place. With a limit of 100000 the first read asks for 65536 bytes
        // and, if that is filled, the second for 34464.
        const size_t want = std::min(sizeof buf, limit - r.bytes.size());
        const ssize_t n = readDataFileAt(fd, buf, want, r.bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saves errno before close can change it; the partial bytes are then dropped so that
            // no caller takes them for the file.
            r.unreadable = UnreadableFile{path, errno};
            r.bytes.clear();
            break;
        }
        if (n == 0) break;
        r.bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return r;
}

std::string readErrorText(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "没有读取权限";
        case EISDIR:
            return "这是一个文件夹，不是文件";
        case EIO:
            return "读取时磁盘出错";
        case ENODATA:  // it ended before the size it had when opened
            return "读取时文件变短了";
        default:
            return std::string("无法读取（") + std::strerror(error) + "）";
    }
}
