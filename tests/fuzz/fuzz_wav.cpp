// WAV files as any peer may send them: the reader must stay inside the bytes
// it was given and accept only what the player can play.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The file may also be longer than what was read of it, or shorter than it claims.
    for (uint64_t fileSize : {uint64_t{size}, uint64_t{size} / 2, uint64_t{size} + 100000}) {
        const auto wav = parseWav(bytes, fileSize);
        if (!wav) continue;
        const PcmFormat& f = wav->format;
        if (f.bits != 8 && f.bits != 16) std::abort();
        if (f.channels < 1 || f.channels > 2 || f.rate < 8000 || f.rate > 48000) std::abort();
        if (wav->bytes == 0 || wav->bytes % f.frameBytes() != 0) std::abort();
        if (wav->offset + wav->bytes > fileSize || wav->offset > size) std::abort();
    }
    return 0;
}
