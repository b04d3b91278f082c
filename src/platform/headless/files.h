// The files a run writes on request: shown frames as indexed PNG and the sound as WAV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/video.h"

namespace platform {

// Writes a shown frame as an 8-bit indexed PNG: its palette indices unchanged, the 6-bit DAC
// palette widened to 8 bits. false (with errno-style text in `error`) on failure.
[[nodiscard]] bool writeIndexedPng(const std::string& path, const ShownFrame& frame,
                                   std::string& error);

// A 16-bit stereo PCM WAV file written as the samples come; the sizes are filled in at close.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    [[nodiscard]] bool open(const std::string& path, int rateHz);
    bool isOpen() const { return file_ != nullptr; }
    void write(std::span<const std::int16_t> interleavedStereo);
    void close();

private:
    std::FILE* file_ = nullptr;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace platform
