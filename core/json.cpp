#include "core/json.h"
#include "core/json_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// Scanned 16 bytes at a time where possible.
size_t jsonEscapeAt(const char* p, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, lastControl), chunk);
        const int hits = _mm_movemask_epi8(_mm_or_si128(
            control, _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash))));
        if (hits) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return n;
}

namespace {

void appendEscaped(std::string& out, std::string_view v) {
    const size_t n = v.size();
    for (size_t i = 0;;) {
        const size_t at = jsonEscapeAt(v.data(), i, n);
        out.append(v.data() + i, at - i);
        if (at == n) return;
        i = at + 1;
        const auto c = static_cast<unsigned char>(v[at]);
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, 6);
            }
        }
    }
}

// A "\\u" value as one, two or three bytes by its size. Only a value past
// 0xFFFF can get here through a sign ("\\u-001" reads like strtoul would);
// it takes the three-byte form too, cut to bytes.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A combined surrogate pair, 0x10000 to 0x10FFFF: four bytes.
void appendSupplementary(std::string& out, uint32_t cp) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The blanks and sign the C library's number readers accept before the
// digits; moves `i` past them and tells whether the sign was a minus.
bool skipBlanksAndSign(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) return s[i++] == '-';
    return false;
}

// Four characters read like strtoul(..., 16) over them: digits up to the
// first non-digit, 0 when none. An optional sign or leading blanks are
// accepted the same way strtoul would.
uint32_t hex4(std::string_view s) {
    size_t i = 0;
    const bool neg = skipBlanksAndSign(s, i);
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        i + 2 < s.size() && hexDigit(s[i + 2]) >= 0)
        i += 2;
    uint32_t v = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        int d = hexDigit(s[i]);
        if (d < 0) break;
        v = v * 16 + static_cast<uint32_t>(d);
        any = true;
    }
    if (!any) return 0;
    return neg ? static_cast<uint32_t>(0u - v) : v;
}

}  // namespace

JsonWriter& JsonWriter::add(std::string_view key, std::string_view value) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_.append(key);
    out_ += "\":\"";
    appendEscaped(out_, value);
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::add(std::string_view key, int64_t value) {
    char num[24];
    int n = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(value));
    return add(key, std::string_view(num, static_cast<size_t>(n)));
}

std::string JsonWriter::finish() && {
    out_ += '}';
    return std::move(out_);
}

std::string buildJson(const JsonPairs& pairs) {
    size_t size = 2;
    for (const auto& [k, v] : pairs) size += k.size() + v.size() + 6;
    JsonWriter w(size + size / 8);  // room for a few escapes
    for (const auto& [k, v] : pairs) w.add(k, v);
    return std::move(w).finish();
}

std::string buildJson(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    JsonWriter w;
    for (const auto& [k, v] : pairs) w.add(k, v);
    return std::move(w).finish();
}

namespace {

// Index of the first '"' or '\\' at or after i, or n when there is none.
// Plain runs are the bulk of every value, so they are scanned 16 bytes at a time.
size_t findQuoteOrBackslash(const char* p, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        if (hits) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '"' || p[i] == '\\') return i;
    return n;
}

// parseJsonString without clearing `out`: the decoded bytes are appended.
bool appendJsonString(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = pos + 1;
    while (i < n) {
        const size_t run = findQuoteOrBackslash(p, i, n);
        out.append(p + i, run - i);
        i = run;
        if (i >= n) break;
        if (p[i] == '"') {
            pos = i + 1;
            return true;
        }
        // A backslash.
        if (i + 1 >= n) {
            out += '\\';
            ++i;
            break;
        }
        char e = p[i + 1];
        i += 2;
        switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (n - i < 4) return false;
                uint32_t cp = hex4(text.substr(i, 4));
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && n - i >= 6 && p[i] == '\\' && p[i + 1] == 'u') {
                    uint32_t low = hex4(text.substr(i + 2, 4));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        appendSupplementary(out, 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00));
                        i += 6;
                        break;
                    }
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                out += e;
        }
    }
    return false;
}

// Index of the first `c` at or after i, or n. In a record the separator is
// nearly always within a byte or two, where a library call costs more than
// the search.
size_t findByte(const char* p, size_t i, size_t n, char c) {
    for (const size_t near = std::min(n, i + 4); i < near; ++i)
        if (p[i] == c) return i;
    if (i >= n) return n;
    const void* at = std::memchr(p + i, c, n - i);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - p) : n;
}

// The first 8 bytes of a key as a number that orders like the bytes do.
uint64_t keyHeadOf(std::string_view key) {
    uint64_t head = 0;
    const size_t len = std::min<size_t>(key.size(), 8);
    for (size_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < len ? static_cast<unsigned char>(key[i]) : 0u);
    return head;
}

// Stable ordering by key. Records hold a few dozen pairs at most, where an
// insertion sort beats the allocating std::stable_sort; long inputs from
// outside still get the O(n log n) one.
template <typename Entry, typename Less>
void sortStable(std::vector<Entry>& es, Less less) {
    if (es.size() > 48) {
        std::stable_sort(es.begin(), es.end(), less);
        return;
    }
    for (size_t i = 1; i < es.size(); ++i) {
        Entry e = es[i];
        size_t j = i;
        for (; j > 0 && less(e, es[j - 1]); --j) es[j] = es[j - 1];
        es[j] = e;
    }
}

}  // namespace

bool parseJsonString(std::string_view text, size_t& pos, std::string& out) {
    out.clear();
    return appendJsonString(text, pos, out);
}

JsonMap parseJson(std::string_view input) {
    JsonMap m;
    if (input.empty()) return m;
    // Decoding never makes a string longer, so the buffer is allocated once.
    m.buf_.reserve(input.size());
    m.entries_.reserve(24);
    std::string& buf = m.buf_;
    const char* p = input.data();
    const size_t n = input.size();
    size_t pos = 0;
    while (pos < n) {
        pos = findByte(p, pos, n, '"');
        if (pos == n) break;
        const size_t keyAt = buf.size();
        if (!appendJsonString(input, pos, buf) || pos >= n) {
            buf.resize(keyAt);
            break;
        }
        const size_t keyLen = buf.size() - keyAt;
        pos = findByte(p, pos, n, ':');
        if (pos == n) {
            buf.resize(keyAt);
            break;
        }
        ++pos;
        while (pos < n && (p[pos] == ' ' || p[pos] == '\t')) ++pos;
        const size_t valAt = buf.size();
        if (!appendJsonString(input, pos, buf)) {
            buf.resize(keyAt);
            break;
        }
        m.entries_.push_back({keyHeadOf(std::string_view(buf).substr(keyAt, keyLen)),
                              static_cast<uint32_t>(keyAt), static_cast<uint32_t>(keyLen),
                              static_cast<uint32_t>(valAt),
                              static_cast<uint32_t>(buf.size() - valAt)});
    }
    // Order by key; among equal keys the later one wins.
    auto& es = m.entries_;
    sortStable(es, [&](const JsonMap::Entry& a, const JsonMap::Entry& b) {
        return m.keyLess(a, b.keyHead, m.keyOf(b));
    });
    size_t out = 0;
    for (size_t i = 0; i < es.size(); ++i) {
        if (i + 1 < es.size() && es[i].keyHead == es[i + 1].keyHead &&
            m.keyOf(es[i]) == m.keyOf(es[i + 1]))
            continue;
        es[out++] = es[i];
    }
    es.resize(out);
    return m;
}

const JsonMap::Entry* JsonMap::find(std::string_view key) const {
    const uint64_t head = keyHeadOf(key);
    auto it =
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [&](const Entry& e, std::string_view k) { return keyLess(e, head, k); });
    if (it == entries_.end() || it->keyHead != head || keyOf(*it) != key) return nullptr;
    return &*it;
}

std::string_view JsonMap::view(std::string_view key) const {
    const Entry* e = find(key);
    return e ? std::string_view(buf_.data() + e->valAt, e->valLen) : std::string_view();
}

bool JsonMap::has(std::string_view key) const {
    return find(key) != nullptr;
}

int64_t JsonMap::getInt(std::string_view key) const {
    return lenientInt(view(key));
}

JsonPairs JsonMap::items() const {
    JsonPairs out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.emplace_back(std::string(keyOf(e)), std::string(buf_.data() + e.valAt, e.valLen));
    return out;
}

int64_t lenientInt(std::string_view s) {
    size_t i = 0;
    const bool neg = skipBlanksAndSign(s, i);
    // Out-of-range numbers stop at the nearest limit, as strtoll does, rather
    // than wrapping round to a size or version of the other sign.
    const uint64_t limit = neg ? uint64_t{1} << 63 : INT64_MAX;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const auto digit = static_cast<uint64_t>(s[i] - '0');
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
    }
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}
