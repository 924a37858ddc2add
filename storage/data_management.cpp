#include "storage/data_management.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "core/text.h"

namespace {

// Deeper trees are left as they are rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 128;

std::vector<std::string> entryNames(DIR* dir) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    return names;
}

// Opens a subfolder by name without following a link; a folder whose mode
// keeps its owner out is opened after granting the owner access, when `repair`.
int openSubfolder(int parent, const std::string& name, const struct stat& st, bool repair) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), flags);
    if (fd < 0 && errno == EACCES && repair &&
        ::fchmodat(parent, name.c_str(), st.st_mode | S_IRWXU, 0) == 0)
        fd = ::openat(parent, name.c_str(), flags);
    return fd;
}

// Walks the folder open at `fd` (taken over and closed): `onFile` for every
// entry that is not a folder, `onFolder` after a subfolder's own walk.
template <typename OnFile, typename OnFolder>
void walk(int fd, dev_t device, int depth, bool repair, OnFile& onFile, OnFolder& onFolder) {
    if (repair) {
        struct stat self {};
        if (::fstat(fd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod(fd, self.st_mode | S_IRWXU);
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const int at = ::dirfd(dir);
    for (const std::string& name : entryNames(dir)) {
        struct stat st {};
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            onFile(at, name, st);
            continue;
        }
        if (st.st_dev != device || depth >= kMaxDepth) continue;
        const int sub = openSubfolder(at, name, st, repair);
        if (sub < 0) continue;
        walk(sub, device, depth + 1, repair, onFile, onFolder);
        onFolder(at, name);
    }
    ::closedir(dir);
}

// The top folder itself may be a link (a download folder the user pointed
// elsewhere); below it nothing is followed.
template <typename OnFile, typename OnFolder>
void walkFolder(const std::string& folder, bool repair, OnFile onFile, OnFolder onFolder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    walk(fd, st.st_dev, 0, repair, onFile, onFolder);
}

std::string canonical(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec) p = std::filesystem::path(path).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string usageText(const DirUsage& u) {
    return fmtSize(u.bytes) + "，" + std::to_string(u.files) + " 个文件）";
}

}  // namespace

void dirStats(const std::string& folder, DirUsage& usage) {
    walkFolder(
        folder, false,
        [&](int, const std::string&, const struct stat& st) {
            usage.bytes += st.st_size;
            ++usage.files;
        },
        [](int, const std::string&) {});
}

void deleteDirContents(const std::string& folder) {
    walkFolder(
        folder, true,
        [](int at, const std::string& name, const struct stat&) { ::unlinkat(at, name.c_str(), 0); },
        [](int at, const std::string& name) { ::unlinkat(at, name.c_str(), AT_REMOVEDIR); });
}

bool folderContains(const std::string& outer, const std::string& inner) {
    const std::string o = canonical(outer), i = canonical(inner);
    if (o == i || o == "/") return true;
    return i.size() > o.size() && i.compare(0, o.size(), o) == 0 && i[o.size()] == '/';
}

bool downloadsFolderTooBroad(const std::string& downloads) {
    if (canonical(downloads) == canonical(homeDir())) return true;
    for (const std::string& kept : {appDataDir(), previousDataDir(), tempDir()})
        if (folderContains(downloads, kept)) return true;
    return false;
}

void countFolders(DataFigures& f) {
    dirStats(f.dataPath, f.data);
    dirStats(f.downloadsPath, f.downloads);
    dirStats(f.cachePath, f.cache);
}

std::array<std::string, 4> dataStatsLines(const DataFigures& f) {
    return {"聊天记录：共 " + std::to_string(f.messages) + " 条（保存在本机，重启后仍在）",
            "程序数据：" + f.dataPath + "（" + usageText(f.data),
            "下载文件：" + f.downloadsPath + "（" + usageText(f.downloads),
            "缓存数据：" + f.cachePath + "（" + usageText(f.cache)};
}
