// Test sound: sine tones as 16-bit samples or bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

// `ms` of a sine of `hz` at half scale, 16 kHz mono 16-bit little-endian.
inline std::string toneBytes(double hz, int ms, int rate = 16000) {
    std::string out;
    const int n = rate * ms / 1000;
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * hz * i / rate));
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return out;
}
