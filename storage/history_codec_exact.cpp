#include "storage/history_codec_exact.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/json_scan.h"
#include "core/store_strings.h"
#include "storage/history_codec.h"

namespace {

constexpr int kFields = static_cast<int>(std::size(kHistoryLineFields));

// What comes before each value: its key from the field table, in the
// encoder's order and punctuation. The last value is followed by kEnd.
struct Befores {
    char bytes[kFields * 24] = {};
    size_t at[kFields + 1] = {};
};
constexpr Befores makeBefores() {
    Befores b;
    size_t n = 0;
    const auto put = [&](std::string_view s) {
        for (char c : s) b.bytes[n++] = c;
    };
    for (int f = 0; f < kFields; ++f) {
        b.at[f] = n;
        put(f == 0 ? "{\"" : "\",\"");
        put(msgFieldKey(kHistoryLineFields[f]));
        put("\":\"");
    }
    b.at[kFields] = n;
    return b;
}
constexpr Befores kBefores = makeBefores();
constexpr std::string_view beforeValue(int f) {
    return {kBefores.bytes + kBefores.at[f], kBefores.at[f + 1] - kBefores.at[f]};
}
constexpr std::string_view kEnd = "\"}";

// Where a field stands in the line.
constexpr int at(MsgField field) {
    for (int f = 0; f < kFields; ++f)
        if (kHistoryLineFields[f] == field) return f;
    return -1;
}

int lowerHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The escapes the encoder writes: \t \n \r \" \\ and \u00xx (lower-case hex)
// for the other control bytes except zero. Moves `pos` to the value's closing
// quote; false on a raw control byte or any other escape.
bool scanString(const char* p, size_t& pos, size_t n, bool& escaped) {
    for (;;) {
        pos = jsonEscapeAt(p, pos, n);
        if (pos >= n) return false;
        if (p[pos] == '"') return true;
        if (p[pos] != '\\' || pos + 1 >= n) return false;
        escaped = true;
        switch (p[pos + 1]) {
            case 't':
            case 'n':
            case 'r':
            case '"':
            case '\\':
                pos += 2;
                break;
            case 'u': {
                if (n - pos < 6 || p[pos + 2] != '0' || p[pos + 3] != '0') return false;
                const int high = p[pos + 4] - '0', low = lowerHex(p[pos + 5]);
                if ((high != 0 && high != 1) || low < 0) return false;
                const int c = high * 16 + low;
                if (c == 0 || c == '\t' || c == '\n' || c == '\r') return false;
                pos += 6;
                break;
            }
            default:
                return false;
        }
    }
}

// The encoder's number form: an optional minus, no leading zero, no "-0",
// within 64 bits. Moves `pos` to the closing quote.
bool scanNumber(const char* p, size_t& pos, size_t n, int64_t& value) {
    const bool negative = pos < n && p[pos] == '-';
    if (negative) ++pos;
    const size_t first = pos;
    uint64_t v = 0;
    for (; pos < n && p[pos] >= '0' && p[pos] <= '9'; ++pos) {
        if (pos - first == 19) return false;  // past 64 bits
        v = v * 10 + static_cast<uint64_t>(p[pos] - '0');
    }
    const size_t digits = pos - first;
    if (digits == 0 || (p[first] == '0' && (digits > 1 || negative))) return false;
    if (v > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return false;
    value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return pos < n && p[pos] == '"';
}

// The bytes an escaped value stands for (its escapes already checked).
void unescape(std::string_view raw, std::string& out) {
    out.clear();
    for (size_t i = 0; i < raw.size();) {
        const void* at = std::memchr(raw.data() + i, '\\', raw.size() - i);
        const size_t bs =
            at ? static_cast<size_t>(static_cast<const char*>(at) - raw.data()) : raw.size();
        out.append(raw.data() + i, bs - i);
        if (bs == raw.size()) return;
        switch (raw[bs + 1]) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'u':
                out += static_cast<char>((raw[bs + 4] - '0') * 16 + lowerHex(raw[bs + 5]));
                i = bs + 6;
                continue;
            default:
                out += raw[bs + 1];
        }
        i = bs + 2;
    }
}

// The parts of a line as scanned: raw (still escaped) values.
struct Scanned {
    std::string_view raw[kFields];
    unsigned escapedMask = 0;
    int64_t numbers[2] = {};
};

// Field F with what comes before it; each key compare has a fixed length.
template <int F>
bool scanField(std::string_view line, size_t& pos, Scanned& out) {
    constexpr std::string_view before = beforeValue(F);
    const char* p = line.data();
    const size_t n = line.size();
    if (n - pos < before.size() || std::memcmp(p + pos, before.data(), before.size()) != 0)
        return false;
    pos += before.size();
    const size_t start = pos;
    bool escaped = false;
    if constexpr (F == at(MsgField::FileSize) || F == at(MsgField::Av)) {
        if (!scanNumber(p, pos, n, out.numbers[F == at(MsgField::Av)])) return false;
    } else {
        if (!scanString(p, pos, n, escaped)) return false;
    }
    out.raw[F] = line.substr(start, pos - start);
    if (escaped) out.escapedMask |= 1u << F;
    return true;
}

template <int... F>
bool scanFields(std::string_view line, size_t& pos, Scanned& out,
                std::integer_sequence<int, F...>) {
    return (scanField<F>(line, pos, out) && ...);
}

}  // namespace

bool decodeExactHistoryLine(std::string_view line, Msg& out, bool cleanUtf8, SharedText share) {
    Scanned s;
    size_t pos = 0;
    if (!scanFields(line, pos, s, std::make_integer_sequence<int, kFields>())) return false;
    if (line.substr(pos) != kEnd || s.raw[at(MsgField::Conv)].empty()) return false;
    if (!cleanUtf8 && !isCleanUtf8(line)) return false;

    std::string scratch;  // only an escaped value needs it
    const auto value = [&](int f) {
        if (!(s.escapedMask & (1u << f))) return s.raw[f];
        unescape(s.raw[f], scratch);
        return std::string_view(scratch);
    };
    const auto own = [&](int f) { return MsgText(value(f)); };
    const auto shared = [&](int f) { return share ? (*share)(value(f)) : own(f); };
    out.mid = own(at(MsgField::Mid));
    out.cid = shared(at(MsgField::Cid));
    out.name = shared(at(MsgField::Name));
    out.kind = MsgKind::fromWire(value(at(MsgField::Kind)));
    if (share) out.kind.shareText(*share);
    out.text = own(at(MsgField::Text));
    out.fileName = own(at(MsgField::FileName));
    out.filePath = std::string(value(at(MsgField::FilePath)));
    out.fileSize = s.numbers[0];
    out.quoteName = shared(at(MsgField::QuoteName));
    out.quoteText = own(at(MsgField::QuoteText));
    out.quoteId = own(at(MsgField::QuoteId));
    out.conv = shared(at(MsgField::Conv));
    out.time = shared(at(MsgField::Time));
    out.av = s.numbers[1];
    return true;
}
