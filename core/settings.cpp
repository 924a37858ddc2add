/*
 * Turns the settings globals into key=value text and back, and keeps that text in settings.txt.
 * Loading notes whether the file could be read and applies its lines to the globals; saving builds
 * the whole text anew and replaces the file. The noted flag links the two: while it is set, saving
 * refuses. Repairing changes the globals alone, so it belongs after a load and before a save.
 */
#include "core/settings.h"

#include <atomic>
#include <set>

#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/text.h"

namespace {
constexpr size_t kSettingsLimit = 4095;
// settings.txt existed at the last load but could not be read.
std::atomic<bool> s_unreadable{false};
}  // namespace

void applySettingsText(std::string_view bytes) {
    bytes = bytes.substr(0, kSettingsLimit);
    std::set<std::string> manual;
    bool sawManual = false;
    while (!bytes.empty()) {
        size_t nl = bytes.find('\n');
        // With no newline left, nl is npos and substr takes the rest, so a last line without a
        // newline still counts.
        std::string_view line = bytes.substr(0, nl);
        bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        // Only the first "=" splits the line: "downloadDir=/a=b" gives the value "/a=b".
        std::string_view value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        std::string v(value);
        if (key == "name") g_myName.set(v);
        else if (key == "cid") g_myCid = v;
        else if (key == "av") g_myAvVer = lenientInt(v);
        else if (key == "hasAvatar") g_hasAvatar = v == "1";
        else if (key == "notify") g_notify = v != "0";
        else if (key == "downloadDir") g_customDownloadDir.set(v);
        else if (key == "manualIps") {
            sawManual = true;
            size_t start = 0;
            while (start <= v.size()) {
                // Empty pieces are skipped: "a,,b," gives "a" and "b", as comma equals start at 2
                // and at 5.
                size_t comma = v.find(',', start);
                if (comma == std::string::npos) comma = v.size();
                if (comma > start) manual.insert(v.substr(start, comma - start));
                start = comma + 1;
            }
        }
    }
    // Adds to the set and removes nothing, so entries already there survive a load.
    if (sawManual) g_manualIps.update([&](auto& ips) { ips.insert(manual.begin(), manual.end()); });
}

std::string settingsText() {
    std::string ips;
    for (const auto& ip : g_manualIps.get()) {
        if (!ips.empty()) ips += ',';
        ips += ip;
    }
    std::string out;
    out += "name=" + g_myName.get() + "\n";
    out += "cid=" + g_myCid + "\n";
    out += "av=" + std::to_string(g_myAvVer.load()) + "\n";
    out += std::string("hasAvatar=") + (g_hasAvatar ? "1" : "0") + "\n";
    out += std::string("notify=") + (g_notify ? "1" : "0") + "\n";
    out += "downloadDir=" + g_customDownloadDir.get() + "\n";
    out += "manualIps=" + ips + "\n";
    return out;
}

bool repairSettingsValues() {
    bool changed = false;
    if (!isClientId(g_myCid)) {
        g_myCid = makeClientId();
        changed = true;
    }
    const std::string name = g_myName.get();
    // A newline inside the name would end its line in the file, and the rest would be read back as
    // another line.
    const std::string fixed = trimW(oneLine(name));
    if (fixed != name) {
        g_myName.set(fixed);
        changed = true;
    }
    return changed;
}

std::optional<UnreadableFile> loadSettings() {
    DataFileRead file = readDataFile(settingsPath(), kSettingsLimit);
    s_unreadable = file.unreadable.has_value();
    if (!file.unreadable) applySettingsText(file.bytes);
    return file.unreadable;
}

bool saveSettings() {
    // Whatever this process holds is not what the file holds.
    if (s_unreadable) return false;
    return writeFileAtomic(settingsPath(), settingsText());
}
