/*
 * Wraps the system calls for looking up, creating, reading and replacing files. Failures come back
 * as false, -1 or nullopt, except that makeDir and makeDirs report nothing. writeFileAtomic and
 * copyFileNoOverwrite share writeAll; each holds a FileWriteScope until it returns and gives up at
 * once when that does not allow writing.
 */
#include "core/files.h"

#include "platform/write_stop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each pass goes on from where the last one
        // stopped. A result of 0 counts as failure, which prevents looping without progress.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t fileSizeOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

void makeDir(const std::string& path, unsigned mode) { ::mkdir(path.c_str(), mode); }

void makeDirs(const std::string& path, unsigned mode) {
    // Starts at 1 to pass over a leading slash. For "/a/b/c" the loop makes "/a" and "/a/b", and
    // the last call makes "/a/b/c"; mkdir failing on an existing level is ignored.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    ::mkdir(path.c_str(), mode);
}

std::optional<std::string> readFileBytes(const std::string& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), limit));
    char buf[65536];
    while (out.size() < limit) {
        size_t want = std::min(sizeof buf, limit - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool writeFileAtomic(const std::string& path, const std::string& tmpPath, std::string_view bytes) {
    FileWriteScope scope;
    if (!scope.allowed()) return false;
    int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    // Flushed before the rename, so that a crash does not leave the final name on contents that
    // never reached the disk.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmpPath.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmpPath.c_str());
    return ok;
}

bool copyFileNoOverwrite(const std::string& src, const std::string& dst) {
    FileWriteScope scope;
    if (!scope.allowed() || fileExists(dst)) return false;
    auto bytes = readFileBytes(src);
    if (!bytes) return false;
    // O_EXCL makes check and creation one step: a dst that appeared since fileExists makes the
    // open fail. Only past this point is dst ours to unlink.
    int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, *bytes);
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(dst.c_str());
    return ok;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    // A path ending in "/" gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
