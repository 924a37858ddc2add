// Any update document decides without a fault, a newer result always offers
// a web page, the version comparison is a strict order on any two texts, and
// notes shown keep no control character and no direction override.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/version.h"
#include "preferences/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const UpdateResult r = decideUpdate(true, input, "https://base.test/");
    if (r.kind == UpdateResult::Kind::Newer && !isWebPageUrl(r.page)) std::abort();
    if (r.kind != UpdateResult::Kind::Failed && r.version.empty()) std::abort();
    updateTexts(r);
    const std::string notes = plainNotes(input);
    for (unsigned char c : notes)
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) std::abort();
    if (notes.find("\xE2\x80\xAE") != std::string::npos) std::abort();  // U+202E

    // The input as two versions, split at the first line feed.
    const size_t nl = input.find('\n');
    const std::string_view a = input.substr(0, nl);
    const std::string_view b = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    if (isNewerVersion(a, b) && isNewerVersion(b, a)) std::abort();
    if (isNewerVersion(a, a)) std::abort();
    isNewerVersion(a, kAppVersion);
    return 0;
}
