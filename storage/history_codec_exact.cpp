#include "storage/history_codec_exact.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/json_scan.h"
#include "core/store_strings.h"
#include "storage/history_codec.h"

namespace {

// What comes before each value, in the encoder's order; the last value is
// followed by kEnd.
constexpr std::string_view kBefore[] = {
    "{\"mid\":\"",         "\",\"cid\":\"",       "\",\"name\":\"",     "\",\"kind\":\"",
    "\",\"text\":\"",      "\",\"fileName\":\"",  "\",\"filePath\":\"", "\",\"fileSize\":\"",
    "\",\"quoteName\":\"", "\",\"quoteText\":\"", "\",\"quoteId\":\"",  "\",\"conv\":\"",
    "\",\"time\":\"",      "\",\"av\":\""};
constexpr std::string_view kEnd = "\"}";
enum Field {
    Mid,
    Cid,
    Name,
    Kind,
    Text,
    FileName,
    FilePath,
    FileSize,
    QuoteName,
    QuoteText,
    QuoteId,
    Conv,
    Time,
    Av,
    kFields
};
static_assert(std::size(kBefore) == kFields);

// The scan's layout is the encoder's: its keys are the field table's, in the
// encoder's order, each between the same punctuation.
constexpr bool layoutIsTheEncoders() {
    if (std::size(kHistoryLineFields) != kFields) return false;
    for (int f = 0; f < kFields; ++f) {
        const std::string_view open = f == 0 ? "{\"" : "\",\"", close = "\":\"";
        const std::string_view key = msgFieldKey(kHistoryLineFields[f]);
        const std::string_view before = kBefore[f];
        if (before.size() != open.size() + key.size() + close.size() || !before.starts_with(open) ||
            before.substr(open.size(), key.size()) != key || !before.ends_with(close))
            return false;
    }
    return true;
}
static_assert(layoutIsTheEncoders());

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
    constexpr std::string_view before = kBefore[F];
    const char* p = line.data();
    const size_t n = line.size();
    if (n - pos < before.size() || std::memcmp(p + pos, before.data(), before.size()) != 0)
        return false;
    pos += before.size();
    const size_t start = pos;
    bool escaped = false;
    if constexpr (F == FileSize || F == Av) {
        if (!scanNumber(p, pos, n, out.numbers[F == Av])) return false;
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
    if (line.substr(pos) != kEnd || s.raw[Conv].empty()) return false;
    if (!cleanUtf8 && !isCleanUtf8(line)) return false;

    std::string scratch;  // only an escaped value needs it
    const auto value = [&](int f) {
        if (!(s.escapedMask & (1u << f))) return s.raw[f];
        unescape(s.raw[f], scratch);
        return std::string_view(scratch);
    };
    const auto own = [&](int f) { return MsgText(value(f)); };
    const auto shared = [&](int f) { return share ? (*share)(value(f)) : own(f); };
    out.mid = own(Mid);
    out.cid = shared(Cid);
    out.name = shared(Name);
    out.kind = MsgKind::fromWire(value(Kind));
    if (share) out.kind.shareText(*share);
    out.text = own(Text);
    out.fileName = own(FileName);
    out.filePath = std::string(value(FilePath));
    out.fileSize = s.numbers[0];
    out.quoteName = shared(QuoteName);
    out.quoteText = own(QuoteText);
    out.quoteId = own(QuoteId);
    out.conv = shared(Conv);
    out.time = shared(Time);
    out.av = s.numbers[1];
    return true;
}
