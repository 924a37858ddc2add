/*
 * Cleans, measures, cuts and formats UTF-8 strings, each function returning a new value and
 * keeping no state. The UTF-16 functions judge a character by its first byte and do not check the
 * bytes after it, so they are exact only for valid text, which toWide produces. Case, control
 * characters and blanks are handled for ASCII alone; multi-byte characters pass unchanged, since
 * their bytes are all 0x80 or above.
 */
#include "core/text.h"

#include <cstdio>
#include <cstring>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t validSeqLen(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    // C0 and C1 could only begin an overlong two-byte form, so they fall through to the invalid
    // case.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, below 0x800, and ED A0 80
    // decodes to 0xD800.
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

}  // namespace

std::string toUtf8(std::string_view text) {
    size_t end = text.find('\0');
    return std::string(text.substr(0, end));
}

std::string toWide(std::string_view bytes) {
    size_t end = bytes.find('\0');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t len = validSeqLen(bytes, i);
        if (len) {
            out.append(bytes.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";  // one replacement per bad byte
            // Moves on by one byte, so a valid character right after the bad byte is kept.
            ++i;
        }
    }
    return out;
}

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    for (unsigned char c : text) {
        // Continuation bytes add nothing. A four-byte character counts 2, as UTF-16 stores it as a
        // surrogate pair.
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string utf16Prefix(std::string_view text, size_t units) {
    size_t used = 0, i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        size_t need = c >= 0xF0 ? 2 : 1;
        // With units 2, "a" followed by a four-byte character stops after "a", as 1 + 2 exceeds 2.
        if (used + need > units) break;
        used += need;
        i += len;
    }
    // A last character cut short can carry i past the end.
    if (i > text.size()) i = text.size();
    return std::string(text.substr(0, i));
}

std::string lowerW(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

std::string trimW(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t b = text.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(blanks);
    return std::string(text.substr(b, e - b + 1));
}

std::string sanitizeFileName(std::string_view name) {
    // "." and ".." would name a folder itself or its parent, never a file in it.
    if (name.empty() || name == "." || name == "..") return "file";
    std::string out(name);
    // strchr also matches its string's terminating zero, so the second test keeps a zero byte from
    // becoming "_".
    for (char& c : out)
        if (std::strchr("\\/:*?\"<>|", c) && c != '\0') c = '_';
    return out;
}

std::string fmtSize(int64_t bytes) {
    char buf[64];
    // Units step at powers of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB".
    constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    if (bytes < kKB)
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
    else if (bytes < kMB)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / kKB);
    else if (bytes >= kGB)
        std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / kGB);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / kMB);
    return buf;
}
