// Any bytes decode without a fault, and what was decoded survives encoding
// and decoding again unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"

namespace {

// The encoder writes keys as they are (they are fixed words of the program),
// so only records whose keys need no escape can come back the same.
bool plainKey(const std::string& key) {
    return std::none_of(key.begin(), key.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const JsonPairs items = parseJson(input).items();
    if (!std::all_of(items.begin(), items.end(), [](const auto& kv) { return plainKey(kv.first); }))
        return 0;
    if (parseJson(buildJson(items)).items() != items) std::abort();
    return 0;
}
