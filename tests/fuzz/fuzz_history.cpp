// History files as a user's disk may hold them: whatever loads must save and
// load again unchanged, the loader's shortcut for clean text must read
// exactly what full cleaning reads, and the quick reading of lines in the
// encoder's exact layout must take exactly the lines the encoder writes and
// read them as the decoder does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/history_codec.h"
#include "storage/history_codec_exact.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool sameStoredFields(const Msg& a, const Msg& b) {
    return a.mid == b.mid && a.cid == b.cid && a.name == b.name && a.kind == b.kind &&
           a.text == b.text && a.fileName == b.fileName && a.filePath == b.filePath &&
           a.fileSize == b.fileSize && a.quoteName == b.quoteName && a.quoteText == b.quoteText &&
           a.quoteId == b.quoteId && a.conv == b.conv && a.time == b.time && a.av == b.av;
}

// The input as one line, and as the encoder's line of what it decodes to
// (which must be read the quick way).
void checkExactReading(std::string_view line) {
    Msg generic, exact;
    const bool kept = decodeHistoryLine(line, generic, isCleanUtf8(line));
    const bool asEncoded = kept && encodeHistoryLine(generic) == std::string(line) + "\n";
    const bool quick = decodeExactHistoryLine(line, exact);
    require(quick == asEncoded);
    if (quick) require(sameStoredFields(exact, generic));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    Msg fast, slow;
    const bool keptFast = decodeHistoryLine(input, fast, isCleanUtf8(input));
    const bool keptSlow = decodeHistoryLine(input, slow, false);
    require(keptFast == keptSlow);
    if (keptFast) require(encodeHistoryLine(fast) == encodeHistoryLine(slow));

    checkExactReading(input);
    if (keptSlow) {
        const std::string line = encodeHistoryLine(slow);
        checkExactReading(std::string_view(line).substr(0, line.size() - 1));
    }

    decodeHistoryFile(input, [](Msg& m) {
        const std::string line = encodeHistoryLine(m);
        require(line.back() == '\n' && line.find('\n') == line.size() - 1);
        Msg again;
        const std::string_view body(line.data(), line.size() - 1);
        require(decodeHistoryLine(body, again, isCleanUtf8(body)));
        require(encodeHistoryLine(again) == line);
    });
    return 0;
}
