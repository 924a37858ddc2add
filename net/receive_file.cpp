// File bodies: streamed into the cache folder, then moved into the downloads
// folder under a free name.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/toast.h"
#include "platform/write_stop.h"
#include "net/receive.h"

std::atomic<int64_t> g_recvCounter{0};

namespace {

// A body must bring at least this much per window (or its rest): far below
// any LAN, yet a sender that drips bytes gives its worker back.
constexpr int64_t kMinBodyBytesPerWindow = 65536;
constexpr int kBodyWindowMs = 10000;

// Tests shorten the window with PARLORA_BODY_WINDOW_MS.
int bodyWindowMs() {
    static const int ms = [] {
        const char* v = std::getenv("PARLORA_BODY_WINDOW_MS");
        const int n = v ? std::atoi(v) : 0;
        return n > 0 ? n : kBodyWindowMs;
    }();
    return ms;
}

// Leaves room in 255 bytes for the cache prefix "recv_N_" and a " (k)" number.
constexpr size_t kMaxNameBytes = 200;

// Opens for writing without following a link someone left at that path.
std::FILE* createForWriting(const std::string& path, bool exclusive) {
    FileWriteScope scope;
    if (!scope.allowed()) return nullptr;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

// Copies across file systems, chunk by chunk; never replaces `to`.
bool copyStreaming(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = createForWriting(to, true);
    bool ok = out != nullptr;
    std::string chunk(kChunkBytes, '\0');
    while (ok) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n == 0) {
            ok = !std::ferror(in);
            break;
        }
        ok = std::fwrite(chunk.data(), 1, n, out) == n;
    }
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok && out) ::unlink(to.c_str());
    return ok;
}

// The longest start of `text` within `bytes` that ends on a character boundary.
std::string utf8Prefix(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::pair<std::string, std::string> splitExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string numberedPath(const std::string& dir, const std::string& name, int k) {
    if (k == 0) return dir + "/" + name;
    auto [base, ext] = splitExtension(name);
    return dir + "/" + base + " (" + std::to_string(k) + ")" + ext;
}

// Progress of one large reception, at most one update per interval, in a
// row of its own even beside another reception of the same name.
class RecvProgress {
  public:
    RecvProgress(const std::string& fileName, int64_t total, int64_t serial)
        : fileName_(fileName), total_(total), key_("recv:" + std::to_string(serial) + ":" + fileName) {}
    void chunk(int64_t done) {
        if (total_ <= kLargeBody) return;
        int64_t now = tickMs();
        if (last_ >= 0 && now - last_ <= kProgressIntervalMs) return;
        last_ = now;
        postProgress("接收 " + fileName_, static_cast<int>(done * 100 / total_), true, key());
    }
    void finish() {
        if (total_ > kLargeBody) postProgress("", 100, false, key());
    }

  private:
    const std::string& key() const { return key_; }
    std::string fileName_;
    int64_t total_;
    std::string key_;
    int64_t last_ = -1;
};

}  // namespace

std::string safeReceivedName(const std::string& fileName) {
    std::string safe = sanitizeFileName(toWide(fileName));
    // A name in another script easily passes the file system's 255 bytes;
    // it is shortened, keeping its extension, instead of losing the file.
    if (safe.size() > kMaxNameBytes) {
        auto [base, ext] = splitExtension(safe);
        if (ext.size() > kMaxNameBytes / 4) ext = utf8Prefix(ext, kMaxNameBytes / 4);
        safe = utf8Prefix(base, kMaxNameBytes - ext.size()) + ext;
    }
    return safe;
}

std::string moveToDownloads(const std::string& tmp, const std::string& dir,
                            const std::string& name) {
    FileWriteScope scope;
    if (!scope.allowed()) return {};
    // link() refuses an existing name, so two receptions never pick the same one.
    for (int k = 0; k < 100000; ++k) {
        std::string path = numberedPath(dir, name, k);
        if (fileExists(path)) continue;
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            ::unlink(tmp.c_str());
            return path;
        }
        if (errno == EEXIST) continue;
        if (copyStreaming(tmp, path)) {  // another file system, or no hard links there
            ::unlink(tmp.c_str());
            return path;
        }
        if (errno == EEXIST) continue;
        return {};
    }
    return {};
}

namespace {

constexpr const char* kPartialPrefix = "recv_";
constexpr const char* kPartialSuffix = ".part";

// The partial files of receptions under way, so that quitting can remove
// them; once it has, no reception starts another.
std::mutex g_partialsMu;
std::set<std::string> g_partials;
bool g_partialsEnded = false;

bool notePartial(const std::string& path) {
    std::lock_guard lock(g_partialsMu);
    if (g_partialsEnded) return false;
    g_partials.insert(path);
    return true;
}

void forgetPartial(const std::string& path) {
    std::lock_guard lock(g_partialsMu);
    g_partials.erase(path);
}

// A new partial file in the cache, made exclusively so that no reception
// (of this run or an earlier one) ever shares or replaces another's.
std::FILE* createPartial(const std::string& safe, std::string& path, int64_t& serial) {
    for (int tries = 0; tries < 1000; ++tries) {
        serial = ++g_recvCounter;
        path = tempDir() + "/" + kPartialPrefix + std::to_string(serial) + "_" + safe + kPartialSuffix;
        std::FILE* f = createForWriting(path, true);
        if (!f && errno != EEXIST) return nullptr;
        if (!f) continue;
        if (notePartial(path)) return f;
        std::fclose(f);  // quitting began while it was made
        ::unlink(path.c_str());
        return nullptr;
    }
    return nullptr;
}

// A complete file the downloads folder would not take stays in a folder of
// the cache that the start-up clean-up leaves alone, under a name no other
// reception replaces.
std::string keepInCache(const std::string& tmp, const std::string& safe) {
    const std::string dir = tempDir() + "/received";
    makeDirs(dir, 0700);
    std::string kept = moveToDownloads(tmp, dir, safe);
    return kept.empty() ? tmp : kept;
}

}  // namespace

void endPartialReceptions() {
    std::set<std::string> partials;
    {
        std::lock_guard lock(g_partialsMu);
        g_partialsEnded = true;
        partials.swap(g_partials);
    }
    for (const std::string& path : partials) ::unlink(path.c_str());
}

void removePartialReceptions() {
    const std::string dir = tempDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const std::string prefix = kPartialPrefix, suffix = kPartialSuffix;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
    ::closedir(d);
}

std::string receiveFileBody(SockReader& reader, const std::string& fileName, int64_t size) {
    const std::string safe = safeReceivedName(fileName);
    std::string tmp;
    int64_t serial = 0;
    std::FILE* file = createPartial(safe, tmp, serial);
    if (!file) return {};
    RecvProgress progress(fileName, size, serial);
    reader.setMinimumPace(kMinBodyBytesPerWindow, bodyWindowMs());
    bool ok = reader.readToFile(file, size, [&](int64_t done) { progress.chunk(done); });
    if (std::fclose(file) != 0) ok = false;
    std::string path;
    if (ok) {
        const std::string downloads = downloadsDir();
        path = moveToDownloads(tmp, downloads, safe);
        if (path.empty()) {
            path = keepInCache(tmp, safe);  // kept rather than lost
            postToast("无法保存到下载文件夹 " + downloads + "，" + fileName + " 暂存在 " + path);
        }
    } else {
        ::unlink(tmp.c_str());
    }
    forgetPartial(tmp);
    progress.finish();
    return path;
}
