/*
 * Writes the fixed header of a recording and finds the samples in a WAV file of unknown origin.
 * Both directions go through a pair of little-endian helpers, so the byte order of the machine
 * does not matter. Reading a file loads only its head and measures its length, then leaves the
 * decision to the chunk walk, which returns a position and length rather than the samples.
 */
#include "platform/wav.h"

#include <cstdio>
#include <cstring>

namespace {

void putLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t getLe(std::string_view s, size_t at, int bytes) {
    uint32_t v = 0;
    // Goes from the highest byte down; without the unsigned cast a byte such as 0x80 could be
    // sign-extended and overwrite the bits above it.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

}  // namespace

std::string wavHeader(uint32_t dataBytes) {
    std::string h;
    h.reserve(44);
    h += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples.
    putLe(h, dataBytes + 36, 4);
    h += "WAVEfmt ";
    putLe(h, 16, 4);
    putLe(h, 1, 2);      // PCM
    putLe(h, 1, 2);      // mono
    putLe(h, 16000, 4);  // samples per second
    putLe(h, 32000, 4);  // bytes per second
    putLe(h, 2, 2);      // block align
    putLe(h, 16, 2);     // bits per sample
    h += "data";
    putLe(h, dataBytes, 4);
    return h;
}

std::optional<WavData> parseWav(std::string_view head, uint64_t fileSize) {
    if (head.size() > fileSize) head = head.substr(0, fileSize);
    if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<PcmFormat> format;
    // Chunk sizes are the file's claims: every step is checked against the
    // real size, and an odd chunk is followed by one pad byte.
    uint64_t at = 12;
    while (at + 8 <= head.size()) {
        const std::string_view id = head.substr(at, 4);
        const uint64_t size = getLe(head, at + 4, 4);
        const uint64_t body = at + 8;
        if (id == "fmt ") {
            // A longer "fmt " chunk is accepted, but only its first 16 bytes are read, and those
            // must lie inside `head`.
            if (size < 16 || body + 16 > head.size()) return std::nullopt;
            const uint32_t tag = getLe(head, body, 2);
            PcmFormat f;
            f.channels = static_cast<uint16_t>(getLe(head, body + 2, 2));
            f.rate = getLe(head, body + 4, 4);
            const uint32_t align = getLe(head, body + 12, 2);
            f.bits = static_cast<uint16_t>(getLe(head, body + 14, 2));
            if (tag != 1 || (f.bits != 8 && f.bits != 16) || f.channels < 1 || f.channels > 2 ||
                f.rate < 8000 || f.rate > 48000 || align != f.frameBytes())
                return std::nullopt;
            format = f;
        } else if (id == "data") {
            if (!format) return std::nullopt;
            uint64_t bytes = size;
            // The subtraction cannot wrap, since body <= head.size() <= fileSize here. The cut to
            // whole frames follows: 1003 bytes with 4-byte frames become 1000.
            if (bytes > fileSize - body) bytes = fileSize - body;
            bytes -= bytes % format->frameBytes();
            if (bytes == 0) return std::nullopt;
            return WavData{*format, body, bytes};
        }
        // The sum is 64-bit, so a huge claimed size ends the loop instead of wrapping back. A
        // 5-byte chunk at 12 puts the next one at 20 + 5 + 1 = 26.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<WavData> readWavFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string head(kWavHeadBytes, '\0');
    const size_t got = std::fread(head.data(), 1, head.size(), f);
    head.resize(got);
    // If the length cannot be measured, the bytes actually read stand in for it.
    uint64_t size = got;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end >= 0) size = static_cast<uint64_t>(end);
    }
    std::fclose(f);
    return parseWav(head, size);
}
