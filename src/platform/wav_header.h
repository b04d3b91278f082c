// The header of a 16-bit integer PCM WAV file: the program's sound recording and the tools'
// listening aids write the same one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/little_endian.h"

namespace platform {

constexpr std::size_t WavHeaderBytes = 44;
// Where the header keeps the file's size less 8, and the size of the samples.
constexpr std::size_t WavRiffSizeAt = 4;
constexpr std::size_t WavDataSizeAt = 40;

// The header for `dataBytes` of samples, `channels` interleaved at `rateHz`.
inline std::vector<std::uint8_t> wavHeader(int channels, int rateHz, std::uint32_t dataBytes) {
    const auto blockBytes = static_cast<std::uint16_t>(2 * channels);
    std::vector<std::uint8_t> header;
    header.reserve(WavHeaderBytes);
    const auto text = [&](const char(&tag)[5]) { header.insert(header.end(), tag, tag + 4); };
    text("RIFF");
    data::appendU32(header, 36 + dataBytes);
    text("WAVE");
    text("fmt ");
    data::appendU32(header, 16);  // the format chunk's size
    data::appendU16(header, 1);   // integer PCM
    data::appendU16(header, static_cast<std::uint16_t>(channels));
    data::appendU32(header, static_cast<std::uint32_t>(rateHz));
    data::appendU32(header, static_cast<std::uint32_t>(rateHz) * blockBytes);  // bytes a second
    data::appendU16(header, blockBytes);                                       // bytes a frame
    data::appendU16(header, 16);                                               // bits a sample
    text("data");
    data::appendU32(header, dataBytes);
    return header;
}

}  // namespace platform
