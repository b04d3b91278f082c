// A 16-bit PCM WAV writer for the tools' listening aids (sample previews, score previews).
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "data/little_endian.h"
#include "platform/wav_header.h"

namespace tools {

// Writes interleaved 16-bit samples with the given channel count and rate; false on failure.
inline bool writeWavFile(const std::string& path, std::span<const std::int16_t> interleaved,
                         int channels, int rateHz) {
    std::vector<std::uint8_t> bytes =
        platform::wavHeader(channels, rateHz, static_cast<std::uint32_t>(interleaved.size() * 2));
    for (const std::int16_t sample : interleaved) {
        data::appendU16(bytes, static_cast<std::uint16_t>(sample));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace tools
