#include "core/json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscaped(std::string& out, std::string_view v) {
    size_t runStart = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(v.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: {
                char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(esc, 6);
            }
        }
    }
    out.append(v.data() + runStart, v.size() - runStart);
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp <= 0x7F) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four characters read like strtoul(..., 16) over them: digits up to the
// first non-digit, 0 when none. An optional sign or leading blanks are
// accepted the same way strtoul would.
uint32_t hex4(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
        hexDigit(s[i + 2]) >= 0)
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
    JsonWriter w;
    for (const auto& [k, v] : pairs) w.add(k, v);
    return std::move(w).finish();
}

std::string buildJson(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    JsonWriter w;
    for (const auto& [k, v] : pairs) w.add(k, v);
    return std::move(w).finish();
}

bool parseJsonString(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    size_t i = pos + 1;
    out.clear();
    const size_t n = text.size();
    while (i < n) {
        // Copy plain runs in one step; they are the bulk of every value.
        size_t run = i;
        while (run < n && text[run] != '"' && text[run] != '\\') ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= n) break;
        char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        // A backslash.
        if (i + 1 >= n) {
            out += '\\';
            ++i;
            break;
        }
        char e = text[i + 1];
        i += 2;
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (n - i < 4) return false;
                uint32_t cp = hex4(text.substr(i, 4));
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && n - i >= 6 && text[i] == '\\' &&
                    text[i + 1] == 'u') {
                    uint32_t low = hex4(text.substr(i + 2, 4));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00);
                        i += 6;
                    }
                }
                appendUtf8(out, cp);
                break;
            }
            default: out += e;
        }
    }
    return false;
}

JsonMap parseJson(std::string_view input) {
    JsonMap m;
    if (input.empty()) return m;
    m.buf_.reserve(input.size());
    const size_t n = input.size();
    size_t pos = 0;
    std::string scratch;
    scratch.reserve(64);
    while (pos < n) {
        const void* q = std::memchr(input.data() + pos, '"', n - pos);
        if (!q) break;
        pos = static_cast<size_t>(static_cast<const char*>(q) - input.data());
        if (!parseJsonString(input, pos, scratch)) break;
        if (pos >= n) break;
        const void* colon = std::memchr(input.data() + pos, ':', n - pos);
        if (!colon) break;
        pos = static_cast<size_t>(static_cast<const char*>(colon) - input.data()) + 1;
        while (pos < n && (input[pos] == ' ' || input[pos] == '\t')) ++pos;
        const uint32_t keyAt = static_cast<uint32_t>(m.buf_.size());
        const uint32_t keyLen = static_cast<uint32_t>(scratch.size());
        m.buf_ += scratch;
        if (!parseJsonString(input, pos, scratch)) {
            m.buf_.resize(keyAt);
            break;
        }
        const uint32_t valAt = static_cast<uint32_t>(m.buf_.size());
        m.buf_ += scratch;
        m.entries_.push_back({keyAt, keyLen, valAt, static_cast<uint32_t>(scratch.size())});
    }
    // Order by key; among equal keys the later one wins.
    auto& es = m.entries_;
    std::stable_sort(es.begin(), es.end(),
                     [&](const JsonMap::Entry& a, const JsonMap::Entry& b) { return m.keyOf(a) < m.keyOf(b); });
    size_t out = 0;
    for (size_t i = 0; i < es.size(); ++i) {
        if (i + 1 < es.size() && m.keyOf(es[i]) == m.keyOf(es[i + 1])) continue;
        es[out++] = es[i];
    }
    es.resize(out);
    return m;
}

const JsonMap::Entry* JsonMap::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [&](const Entry& e, std::string_view k) { return keyOf(e) < k; });
    if (it == entries_.end() || keyOf(*it) != key) return nullptr;
    return &*it;
}

std::string_view JsonMap::view(std::string_view key) const {
    const Entry* e = find(key);
    return e ? std::string_view(buf_.data() + e->valAt, e->valLen) : std::string_view();
}

bool JsonMap::has(std::string_view key) const { return find(key) != nullptr; }

int64_t JsonMap::getInt(std::string_view key) const { return lenientInt(view(key)); }

JsonPairs JsonMap::items() const {
    JsonPairs out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.emplace_back(std::string(keyOf(e)), std::string(buf_.data() + e.valAt, e.valLen));
    return out;
}

int64_t lenientInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}
