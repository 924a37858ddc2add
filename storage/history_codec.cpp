#include "storage/history_codec.h"

#include <QByteArrayView>
#include <cstring>

#include "core/json.h"
#include "core/store_strings.h"
#include "core/text.h"

namespace {

// Calls `each(line, offset)` with every non-empty line of a run of lines
// (without its line feed) and the offset it starts at, in order.
template <class Each>
void forEachLine(std::string_view file, Each&& each) {
    for (size_t at = 0; at < file.size();) {
        const void* nl = std::memchr(file.data() + at, '\n', file.size() - at);
        const size_t end =
            nl ? static_cast<size_t>(static_cast<const char*>(nl) - file.data()) : file.size();
        if (end > at) each(file.substr(at, end - at), static_cast<uint64_t>(at));
        at = end + 1;
    }
}

}  // namespace

void appendHistoryLine(std::string& out, const Msg& m) {
    JsonWriter w;
    writeMsgFields(w, m, kHistoryLineFields);
    out += std::move(w).finish();
    out += '\n';
}

std::string encodeHistoryLine(const Msg& m) {
    std::string out;
    appendHistoryLine(out, m);
    return out;
}

bool decodeHistoryLine(std::string_view line, Msg& out, bool cleanUtf8) {
    JsonMap r = parseJson(line);
    // Escapes can spell a zero byte or half a surrogate pair even in clean bytes.
    const bool clean = cleanUtf8 && line.find("\\u") == std::string_view::npos;
    // A conversation that cleaning empties (a zero byte first) is none either.
    if (toWide(r.view(msgFieldKey(MsgField::Conv))).empty()) return false;
    readMsgFields(r, out, kHistoryLineFields, clean);
    return true;
}

bool isCleanUtf8(std::string_view bytes) {
    // Qt's validator is many times faster than cleaning and agrees with it on
    // what is valid (the codec tests hold the two side by side).
    return std::memchr(bytes.data(), 0, bytes.size()) == nullptr &&
           QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
}

bool decodeLoadedHistoryLine(std::string_view line, Msg& out, bool fileClean, SharedText share,
                             bool& exact) {
    exact = decodeExactHistoryLine(line, out, fileClean, share);
    if (exact) return true;
    if (!decodeHistoryLine(line, out, fileClean)) return false;
    if (share) {
        for (MsgText* f : {&out.cid, &out.name, &out.quoteName, &out.conv, &out.time})
            *f = (*share)(*f);
        out.kind.shareText(*share);
    }
    return true;
}

void decodeHistoryLines(std::string_view lines, uint64_t offset, TextPool& pool,
                        std::vector<DecodedHistoryLine>& out) {
    // Every field is read from the line. A plain Msg holds the default
    // conversation, one block for the whole process: starting from one
    // without it keeps threads decoding side by side off that block's count.
    static const Msg* const blank = [] {
        auto* m = new Msg;
        m->conv = MsgText();
        return m;
    }();
    const bool clean = isCleanUtf8(lines);
    std::string encoded;
    forEachLine(lines, [&](std::string_view line, uint64_t at) {
        auto m = std::make_unique<Msg>(*blank);
        bool exact = false;
        if (!decodeLoadedHistoryLine(line, *m, clean, &pool, exact)) return;
        // A line in the exact layout is the encoder's by construction; any
        // other is checked.
        bool asEncoded = exact;
        if (!exact) {
            encoded.clear();
            appendHistoryLine(encoded, *m);
            asEncoded =
                encoded.size() == line.size() + 1 && encoded.compare(0, line.size(), line) == 0;
        }
        out.push_back(
            {std::move(m), offset + at, line.size(), at + line.size() < lines.size(), asEncoded});
    });
}

void decodeHistoryFile(std::string_view file, const std::function<void(Msg&)>& each) {
    const bool clean = isCleanUtf8(file);
    forEachLine(file, [&](std::string_view line, uint64_t) {
        Msg m;
        bool exact;
        if (decodeLoadedHistoryLine(line, m, clean, nullptr, exact)) each(m);
    });
}
