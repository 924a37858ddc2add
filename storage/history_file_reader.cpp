#include "storage/history_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/data_file_read.h"

namespace {

// Small enough to stay in the processor's cache.
constexpr size_t kBufferBytes = 4 << 20;

}  // namespace

HistoryFileReader::~HistoryFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool HistoryFileReader::open(const std::string& path) {
    fd_ = openDataFile(path);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    struct stat st{};
    if (::fstat(fd_, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            error_ = EISDIR;
            return false;
        }
        id_ = {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
               static_cast<uint64_t>(st.st_size)};
    }
    return true;
}

bool HistoryFileReader::endsWith(const HistoryFileReader& tail) const {
    if (!id_.known || !tail.id_.known || tail.id_.size > id_.size) return false;
    const uint64_t base = id_.size - tail.id_.size;
    std::string mine(std::min<uint64_t>(tail.id_.size, 1 << 16), '\0'), theirs(mine.size(), '\0');
    for (uint64_t at = 0; at < tail.id_.size;) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(mine.size(), tail.id_.size - at));
        const ssize_t a = readDataFileAt(fd_, mine.data(), want, base + at);
        const ssize_t b = readDataFileAt(tail.fd_, theirs.data(), want, at);
        if (a < 0 && errno == EINTR) continue;
        if (a <= 0 || a != b ||
            std::memcmp(mine.data(), theirs.data(), static_cast<size_t>(a)) != 0)
            return false;
        at += static_cast<uint64_t>(a);
    }
    return true;
}

bool HistoryFileReader::readLines(uint64_t from, uint64_t to,
                                  const std::function<void(std::string_view, uint64_t)>& each,
                                  int* error) const {
    const uint64_t end = size();
    // A part after the first begins after the first line feed at or after
    // from - 1: a line that starts before `from` is the previous part's.
    bool skipping = from > 0;
    uint64_t at = skipping ? from - 1 : 0;  // the file offset of buf[0]
    // A short file needs only its own size (and one byte to see its end).
    const uint64_t left = end - std::min(at, end);
    std::string buf(left < kBufferBytes ? static_cast<size_t>(left) + 1 : kBufferBytes, '\0');
    size_t held = 0;
    uint64_t next = at;  // where the next read starts
    bool ok = true, done = false;
    while (!done) {
        if (held == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size() - held, end - next));
        const ssize_t n = want ? readDataFileAt(fd_, buf.data() + held, want, next) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0 && (!id_.known || next == end);
            if (!ok && error) *error = n < 0 ? errno : ENODATA;
            break;
        }
        held += static_cast<size_t>(n);
        next += static_cast<uint64_t>(n);
        size_t start = 0;
        if (skipping) {
            const void* nl = std::memchr(buf.data(), '\n', held);
            if (!nl) {
                at += held;
                held = 0;
                continue;
            }
            start = static_cast<size_t>(static_cast<const char*>(nl) - buf.data()) + 1;
            skipping = false;
        }
        const void* last = ::memrchr(buf.data() + start, '\n', held - start);
        size_t whole = last ? static_cast<size_t>(static_cast<const char*>(last) - buf.data()) + 1
                            : start;
        if (at + start >= to) {
            done = true;
            whole = start;
        } else if (at + whole > to) {
            // The first line starting at `to` or later is the next part's.
            const size_t i = static_cast<size_t>(to - 1 - at);
            whole = static_cast<size_t>(static_cast<const char*>(std::memchr(
                        buf.data() + i, '\n', held - i)) - buf.data()) + 1;
            done = true;
        }
        if (whole > start) each(std::string_view(buf.data() + start, whole - start), at + start);
        std::memmove(buf.data(), buf.data() + whole, held - whole);
        held -= whole;
        at += whole;
    }
    // The file's last line without its line feed, if it starts in this part
    // (after a failed read, what is held is not the file's last line).
    if (ok && !done && !skipping && held > 0 && at < to)
        each(std::string_view(buf.data(), held), at);
    return ok;
}
