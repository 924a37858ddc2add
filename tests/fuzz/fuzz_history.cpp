// History files as a user's disk may hold them: whatever loads must save and
// load again unchanged, and the loader's shortcut for clean text must read
// exactly what full cleaning reads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/history_codec.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    Msg fast, slow;
    const bool keptFast = decodeHistoryLine(input, fast, isCleanUtf8(input));
    const bool keptSlow = decodeHistoryLine(input, slow, false);
    require(keptFast == keptSlow);
    if (keptFast) require(encodeHistoryLine(fast) == encodeHistoryLine(slow));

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
