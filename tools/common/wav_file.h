// A 16-bit PCM WAV writer for the tools' listening aids (sample previews, score previews).
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

namespace tools {

// Writes interleaved 16-bit samples with the given channel count and rate; false on failure.
inline bool writeWavFile(const std::string& path, std::span<const std::int16_t> interleaved,
                         int channels, int rateHz) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto u16 = [&](std::uint32_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    const auto blockBytes = static_cast<std::uint32_t>(2 * channels);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // integer PCM
    u16(static_cast<std::uint32_t>(channels));
    u32(static_cast<std::uint32_t>(rateHz));
    u32(static_cast<std::uint32_t>(rateHz) * blockBytes);
    u16(blockBytes);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (const std::int16_t sample : interleaved) {
        u16(static_cast<std::uint16_t>(sample));
    }
    return static_cast<bool>(out);
}

}  // namespace tools
