// Any settings file reads without a fault, and the file written from what
// was read reads back to the same content.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "tests/core/settings_reset.h"

namespace {

// Two limits belong to the file format itself: the reader drops one
// carriage return at the end of a value (a CRLF line end), and it reads
// only the first 4095 bytes.
bool formatCanHold(const std::string& text) {
    return text.size() <= 4095 && text.find("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetSettingsGlobals();
    applySettingsText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = settingsText();
    if (!formatCanHold(written)) return 0;
    resetSettingsGlobals();
    applySettingsText(written);
    if (settingsText() != written) std::abort();
    return 0;
}
