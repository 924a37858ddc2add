// Small file helpers shared by every store that lives in a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
int64_t fileSizeOf(const std::string& path);  // -1 when missing
// Creates one directory level with the given mode; an existing one is kept.
void makeDir(const std::string& path, unsigned mode = 0755);
// Creates the directory and its parents (parents 0755, the last one `mode`).
void makeDirs(const std::string& path, unsigned mode = 0755);
// At most `limit` bytes of the file; nullopt when it cannot be opened.
std::optional<std::string> readFileBytes(const std::string& path, size_t limit = SIZE_MAX);
// Writes `tmpPath`, checks every write, the flush and the close, then renames
// it over `path`. A failure leaves `path` as it was and returns false.
bool writeFileAtomic(const std::string& path, const std::string& tmpPath, std::string_view bytes);
inline bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    return writeFileAtomic(path, path + ".tmp", bytes);
}
// Copies src to dst unless dst exists; false on any failure.
bool copyFileNoOverwrite(const std::string& src, const std::string& dst);
// The part after the last "/".
std::string baseName(const std::string& path);
