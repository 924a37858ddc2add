// Text shapes the tests check without <regex> (GCC 12 warns inside it).
#pragma once

#include <algorithm>
#include <string>

// 24 lowercase hexadecimal digits, as a client id.
inline bool isClientIdText(const std::string& s) {
    return s.size() == 24 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}
