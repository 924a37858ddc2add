// Names and ids numbered for tests: "m" + std::to_string(i), spelt out.
// GCC 12's Release build warns (-Wrestrict, a false positive inside the
// standard library) on that operator+ of a literal and a temporary string.
#pragma once

#include <string>
#include <string_view>

inline std::string numbered(std::string_view prefix, long long n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}
