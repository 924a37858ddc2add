/*
 * Works out the program's folders and files from XDG variables, with fallbacks under the home
 * folder. Nothing is cached: each call reads the environment again. Getters for the data, temp and
 * downloads folders also ask for the folder to be created, so even asking for the settings path
 * touches the disk.
 */
#include "core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/files.h"
#include "core/registries.h"

namespace {

// Only an absolute path is accepted; an unset, empty or relative value gives the fallback.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

// XDG_DOWNLOAD_DIR from the environment, else from user-dirs.dirs.
std::string userDownloadDir() {
    const std::string home = homeDir();
    std::string dir = envOr("XDG_DOWNLOAD_DIR", "");
    if (dir.empty()) {
        std::string cfg = envOr("XDG_CONFIG_HOME", home + "/.config") + "/user-dirs.dirs";
        if (auto text = readFileBytes(cfg, 65536)) {
            // Only a line that starts with the key counts; a comment may name it first.
            const std::string key = "XDG_DOWNLOAD_DIR=\"";
            size_t at = text->find(key);
            // A match counts at offset 0 or right after a line break; otherwise the search resumes
            // one byte on.
            while (at != std::string::npos && at != 0 && (*text)[at - 1] != '\n')
                at = text->find(key, at + 1);
            if (at != std::string::npos) {
                size_t start = at + key.size();
                size_t end = text->find('"', start);
                if (end != std::string::npos) {
                    dir = text->substr(start, end - start);
                    // With home "/home/u", "$HOME/Files" loses its first 5 characters and becomes
                    // "/home/u/Files".
                    if (dir.rfind("$HOME", 0) == 0) dir = home + dir.substr(5);
                }
            }
        }
    }
    // Also catches a relative path read from the file, which envOr never checked.
    if (dir.empty() || dir[0] != '/') dir = home + "/Downloads";
    return dir;
}

}  // namespace

std::string homeDir() {
    const char* h = std::getenv("HOME");
    // An empty HOME counts as unset; the password database comes next, then /tmp.
    if (h && *h) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

std::string appDataDir() {
    std::string base = envOr("XDG_DATA_HOME", homeDir() + "/.local/share");
    std::string dir = base + "/parlora";
    makeDirs(dir, 0700);
    return dir;
}

// Only builds the path, without creating the folder, unlike appDataDir.
std::string previousDataDir() {
    return envOr("XDG_CONFIG_HOME", homeDir() + "/.config") + "/parlora";
}

std::string autostartDir() {
    return envOr("XDG_CONFIG_HOME", homeDir() + "/.config") + "/autostart";
}

std::string tempDir() {
    std::string dir = envOr("XDG_CACHE_HOME", homeDir() + "/.cache") + "/Parlora";
    makeDirs(dir, 0700);
    return dir;
}

std::string defaultDownloadsDir() { return userDownloadDir() + "/parlora"; }

std::string downloadsDir() {
    std::string custom = g_customDownloadDir.get();
    std::string dir = custom.empty() ? defaultDownloadsDir() : custom;
    makeDirs(dir);
    return dir;
}

std::string avatarPath() {
    return appDataDir() + "/avatar.jpg";
}

std::string settingsPath() {
    return appDataDir() + "/settings.txt";
}

void tightenFolderModes() {
    // chmod sets the mode on folders that already exist too, and the umask does not affect it.
    for (const std::string& dir : {appDataDir(), tempDir()}) ::chmod(dir.c_str(), 0700);
}

void moveFromPreviousFolder() {
    const std::string from = previousDataDir();
    const std::string to = appDataDir();
    // Both are the same folder when the two XDG variables name one base.
    if (from == to) return;
    for (const char* name : {"settings.txt", "groups.txt", "avatar.jpg"}) {
        const std::string dst = to + "/" + name;
        // A file already in the new folder wins, so running this again does not replace current
        // settings.
        if (!fileExists(dst)) copyFileNoOverwrite(from + "/" + name, dst);
    }
}
