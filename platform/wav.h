// WAV files: the canonical header of a recording, and a reader that finds the
// PCM samples of a file from anywhere (a received voice message is a peer's bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio.h"

// The 44-byte header of 16 kHz mono 16-bit PCM with `dataBytes` of samples.
std::string wavHeader(uint32_t dataBytes);

struct WavData {
    PcmFormat format;
    uint64_t offset = 0;  // where the samples start in the file
    uint64_t bytes = 0;   // whole frames, never past the end of the file
};

// Walks the RIFF chunks of a file's first bytes `head` (the file is
// `fileSize` bytes long). Only PCM of 8 or 16 bits, 1 or 2 channels and
// 8,000-48,000 samples/s with at least one frame is accepted; the "fmt "
// chunk must come before "data", and both must start inside `head`.
std::optional<WavData> parseWav(std::string_view head, uint64_t fileSize);

// How much of a file parseWav looks at.
inline constexpr size_t kWavHeadBytes = 65536;

// Reads the head of the file at `path` and parses it.
std::optional<WavData> readWavFile(const std::string& path);
