/*
 * Turns starting at login on by writing a desktop entry and off by deleting it, so the file's
 * presence is the whole setting. The program path passes through execArgument, and a path that
 * cannot be expressed there leaves the disk untouched.
 */
#include "core/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/files.h"
#include "core/paths.h"

namespace {

// One argument of an Exec line: quoted when it holds a reserved character,
// with ", `, $ and \ escaped inside the quotes; then, as every string of an
// entry, each backslash doubled, and % doubled for the field codes.
std::optional<std::string> execArgument(const std::string& arg) {
    const std::string reserved = " \t\"'\\><~|&;$*?#()`";
    std::string quoted;
    bool needsQuotes = false;
    for (char c : arg) {
        // The cast keeps the bytes of UTF-8 names, negative where char is signed, from counting as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (reserved.find(c) != std::string::npos) needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    if (needsQuotes) quoted = "\"" + quoted + "\"";
    std::string out;
    // Second layer: a$b has become "a\$b" with its quotes and now turns into "a\\$b", while 100%
    // needs no quotes and turns into 100%%.
    for (char c : needsQuotes ? quoted : arg) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

}  // namespace

std::string autostartPath() {
    return autostartDir() + "/parlora.desktop";
}

bool autostartEnabled() {
    return fileExists(autostartPath());
}

std::optional<std::string> autostartEntry(const std::string& program) {
    auto exec = execArgument(program);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Parlora\n"
           "Comment=局域网聊天\n"
           "Exec=" + *exec + "\n"
           "Icon=parlora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool setAutostart(bool on, const std::string& program) {
    const std::string path = autostartPath();
    // A file that is already missing counts as switched off.
    if (!on) return std::remove(path.c_str()) == 0 || errno == ENOENT;
    auto entry = autostartEntry(program);
    if (!entry) return false;
    makeDirs(autostartDir());
    return writeFileAtomic(path, *entry);
}

std::string ownProgramPath() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
