/*
 * Brings the file on disk in line with the content, either by extending it in place or by building
 * a temporary file and renaming it over the old one. Both ways first compare device, inode and
 * size with the caller's id, because the content's file ranges mean nothing in another file. The
 * id is updated as the file changes, so the next call can make the same check.
 */
#include "storage/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/write_stop.h"

namespace {

// Loops because pwrite may write less than asked. A result of zero counts as failure, which keeps
// the loop from spinning.
bool writeAllAt(int fd, std::string_view bytes, uint64_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool sameFile(const struct stat& st, const HistoryFileId& id) {
    return id.known && static_cast<uint64_t>(st.st_dev) == id.dev &&
           static_cast<uint64_t>(st.st_ino) == id.ino &&
           static_cast<uint64_t>(st.st_size) == id.size;
}

HistoryFileId idOf(const struct stat& st) {
    return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size)};
}

// Copies [from, from + len) of `in` to the end of `out`, in the kernel where
// the file system allows it.
bool copyRange(int in, uint64_t from, uint64_t len, int out, uint64_t& outAt) {
    // The kernel call advances both offsets, so the fallback resumes exactly where it stopped:
    // after 3 of 10 bytes, it copies the remaining 7.
    loff_t inOff = static_cast<loff_t>(from), outOff = static_cast<loff_t>(outAt);
    uint64_t left = len;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left -= static_cast<uint64_t>(n);
    }
    if (left > 0) {
        // Not supported here (or cut short): read and write the rest.
        std::vector<char> buf(1 << 20);
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            const ssize_t n = ::pread(in, buf.data(), want, inOff);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (!writeAllAt(out, std::string_view(buf.data(), static_cast<size_t>(n)),
                            static_cast<uint64_t>(outOff)))
                return false;
            inOff += n;
            outOff += n;
            left -= static_cast<uint64_t>(n);
        }
    }
    outAt += len;
    return true;
}

// A rename is durable once its folder is synced.
void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened by now, so a folder that can't be opened doesn't change the
    // result.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

HistoryWrite appendHistoryBytes(const std::string& path, HistoryFileId& id, uint64_t at,
                                std::string_view bytes) {
    FileWriteScope scope;
    if (!scope.allowed()) return HistoryWrite::Failed;
    // Without O_CREAT a missing file is reported as NotOurs instead of being started empty.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? HistoryWrite::NotOurs : HistoryWrite::Failed;
    struct stat st{};
    // An `at` past the end would leave a gap of zero bytes before the new lines.
    if (::fstat(fd, &st) != 0 || !sameFile(st, id) || at > id.size) {
        ::close(fd);
        return HistoryWrite::NotOurs;
    }
    // With `at` 100 and a file of 120 bytes, the last 20 go first; otherwise a shorter append
    // would leave some of them behind it.
    bool ok = at == id.size || ::ftruncate(fd, static_cast<off_t>(at)) == 0;
    // Recorded before writing, so that after a failed write is cut back to `at`, the id still
    // matches the file.
    if (ok) id.size = at;
    ok = ok && writeAllAt(fd, bytes, at) && ::fdatasync(fd) == 0;
    // An unknown id makes sameFile refuse every later append.
    if (!ok && ::ftruncate(fd, static_cast<off_t>(at)) != 0) {
        // The file may now end in part of a line: only a rewrite mends that.
        id.known = false;
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) return HistoryWrite::Failed;
    id.size = at + bytes.size();
    return HistoryWrite::Ok;
}

HistoryWrite rewriteHistoryFile(const std::string& path, const std::string& tmpPath,
                                const HistoryContent& content, HistoryFileId& id) {
    FileWriteScope scope;
    if (!scope.allowed()) return HistoryWrite::Failed;
    int in = -1;
    // The old file is opened and checked only if some piece copies from it, so content made of
    // unwritten bytes alone needs neither the file nor a known id.
    for (const HistoryContent::Piece& p : content.pieces()) {
        if (!p.inFile) continue;
        in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (in < 0 || ::fstat(in, &st) != 0 || !sameFile(st, id)) {
            if (in >= 0) ::close(in);
            return HistoryWrite::NotOurs;
        }
        break;
    }
    // O_TRUNC discards what an earlier attempt may have left under this name.
    const int out = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    uint64_t outAt = 0;
    for (const HistoryContent::Piece& p : content.pieces()) {
        if (!ok) break;
        if (p.inFile) {
            ok = copyRange(in, p.at, p.len, out, outAt);
        } else {
            ok = writeAllAt(out, content.unwritten(p), outAt);
            outAt += p.len;
        }
    }
    if (in >= 0) ::close(in);
    struct stat st{};
    // The data must be synced before the rename, or a crash could leave the final name on
    // incomplete contents. The fstat result stays valid afterwards, as a rename keeps the device
    // and inode.
    ok = ok && ::fsync(out) == 0 && ::fstat(out, &st) == 0;
    if (out >= 0 && ::close(out) != 0) ok = false;
    if (ok && ::rename(tmpPath.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        if (out >= 0) ::unlink(tmpPath.c_str());
        return HistoryWrite::Failed;
    }
    syncFolderOf(path);
    // Set only on success: after a failure the id still describes the old file, which the rename
    // did not replace.
    id = idOf(st);
    return HistoryWrite::Ok;
}
