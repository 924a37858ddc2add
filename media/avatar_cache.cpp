// The cached pictures of peers: one file per cid, bounded in total.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "media/avatar.h"

namespace fs = std::filesystem;

std::string avatarCachePath(const std::string& cid) {
    // The cid becomes a plain file name before it enters the path; trimAvatarCache finds the file
    // again by the "avatar_" prefix.
    return tempDir() + "/avatar_" + sanitizeFileName(cid) + ".jpg";
}

void trimAvatarCache(const std::string& keep, int64_t limit) {
    struct Cached {
        fs::path path;
        fs::file_time_type written;
        int64_t bytes;
    };
    std::vector<Cached> cached;
    int64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(tempDir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Separate from ec, which ends the loop: one file that vanishes during the scan is skipped
        // and the rest are still counted.
        std::error_code fileEc, timeEc;
        if (it->path().filename().string().rfind("avatar_", 0) != 0 || !it->is_regular_file(fileEc))
            continue;
        Cached c{it->path(), it->last_write_time(timeEc),
                 static_cast<int64_t>(it->file_size(fileEc))};
        if (fileEc || timeEc) continue;  // gone meanwhile
        total += c.bytes;
        // The kept file counts towards the total but is no candidate, so the total stays above the
        // limit when that file alone exceeds it.
        if (c.path != fs::path(keep)) cached.push_back(std::move(c));
    }
    std::sort(cached.begin(), cached.end(),
              [](const Cached& a, const Cached& b) { return a.written < b.written; });
    for (const Cached& c : cached) {
        // With a limit of 100 and files of 60, 50 and 30 from the oldest on, removing the 60
        // leaves 80 and the loop stops.
        if (total <= limit) break;
        std::error_code removeEc;
        fs::remove(c.path, removeEc);
        if (!removeEc) total -= c.bytes;  // removed, or gone already
    }
}
