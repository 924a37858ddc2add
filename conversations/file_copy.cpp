/*
 * Copies a regular file through a temporary name beside the destination and renames it into place.
 * Permission to write is checked first, then the source is opened and inspected, and only then is
 * anything created. Later failures fall through to a single exit that removes the temporary file.
 */
#include "conversations/file_copy.h"

#include "platform/write_stop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace {

bool pump(int in, int out) {
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // write may take only part of the block: with n = 1000 and 400 accepted, the next pass
        // starts at byte 400 with 600 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

bool copyFileReplacing(const std::string& src, const std::string& dst) {
    FileWriteScope scope;
    if (!scope.allowed()) return false;
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // A name of its own, created with the usual mode (the umask applies).
    static std::atomic<unsigned> counter{0};
    std::string tmp = dst + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = pump(in, out);
    ::close(in);
    // Some filesystems report a failed write only at close, so this result must count before the
    // rename.
    if (::close(out) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), dst.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}
