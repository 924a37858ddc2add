// How many entries a folder holds (0 when it is missing or unreadable).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

inline size_t filesIn(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}
