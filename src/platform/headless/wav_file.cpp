// The WAV writer, written straight to its descriptor so that every failed write is seen with
// its reason.
#include "platform/headless/wav_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/output_files.h"

namespace platform {
namespace {

constexpr std::size_t WavHeaderBytes = 44;
constexpr std::size_t WavFrameBytes = 4;  // 16-bit stereo

void putLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

bool WavWriter::open(const std::string& path, int rateHz) {
    file_.discard();
    failure_.clear();
    if (!file_.create(path, Links::Follow, failure_)) {
        return false;
    }
    std::array<std::uint8_t, WavHeaderBytes> header{};
    std::memcpy(header.data(), "RIFF", 4);
    putLittle(header.data() + 4, 36, 4);  // RIFF size while there are no samples
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLittle(header.data() + 16, 16, 4);  // fmt chunk size
    putLittle(header.data() + 20, 1, 2);   // PCM
    putLittle(header.data() + 22, 2, 2);   // channels
    putLittle(header.data() + 24, static_cast<std::uint32_t>(rateHz), 4);
    putLittle(header.data() + 28, static_cast<std::uint32_t>(rateHz) * 4, 4);  // bytes a second
    putLittle(header.data() + 32, WavFrameBytes, 2);                           // bytes a frame
    putLittle(header.data() + 34, 16, 2);                                      // bits
    std::memcpy(header.data() + 36, "data", 4);
    dataBytes_ = 0;
    sizedBytes_ = 0;
    sizeStepBytes_ = static_cast<std::uint64_t>(rateHz) * WavFrameBytes;
    std::size_t written = 0;
    if (!writeFully(file_.descriptor(), header, written)) {
        failure_ = std::strerror(errno);
        file_.discard();
        return false;
    }
    return true;
}

void WavWriter::fail() {
    if (failure_.empty()) {
        failure_ = std::strerror(errno);
    }
}

bool WavWriter::writeSizes(std::uint64_t wholeBytes) {
    // A RIFF size is 32 bits; a longer recording keeps its samples but caps the sizes.
    const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(wholeBytes, 0xFFFFFFD3u));
    std::array<std::uint8_t, 4> field{};
    putLittle(field.data(), data + 36, 4);
    if (::pwrite(file_.descriptor(), field.data(), field.size(), 4) !=
        static_cast<ssize_t>(field.size())) {
        return false;
    }
    putLittle(field.data(), data, 4);
    if (::pwrite(file_.descriptor(), field.data(), field.size(), 40) !=
        static_cast<ssize_t>(field.size())) {
        return false;
    }
    sizedBytes_ = wholeBytes;
    return true;
}

bool WavWriter::write(std::span<const std::int16_t> interleavedStereo) {
    if (!file_.isOpen() || !failure_.empty()) {
        return false;
    }
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t at = 0;
    while (at < interleavedStereo.size()) {
        const std::size_t count = std::min(bytes.size() / 2, interleavedStereo.size() - at);
        for (std::size_t i = 0; i < count; ++i) {
            putLittle(bytes.data() + 2 * i, static_cast<std::uint16_t>(interleavedStereo[at + i]),
                      2);
        }
        std::size_t written = 0;
        const bool whole = writeFully(file_.descriptor(), {bytes.data(), 2 * count}, written);
        dataBytes_ += written;
        if (!whole) {
            fail();
            return false;
        }
        at += count;
    }
    // A run that is killed outright leaves a file that plays up to its last second.
    if (dataBytes_ - sizedBytes_ >= sizeStepBytes_ &&
        !writeSizes(dataBytes_ - dataBytes_ % WavFrameBytes)) {
        fail();
        return false;
    }
    return true;
}

bool WavWriter::close() {
    if (!file_.isOpen()) {
        return failure_.empty();
    }
    // A write cut short can end inside a sample frame: the file keeps whole frames only.
    const std::uint64_t wholeBytes = dataBytes_ - dataBytes_ % WavFrameBytes;
    if (wholeBytes != dataBytes_ &&
        ::ftruncate(file_.descriptor(), static_cast<off_t>(WavHeaderBytes + wholeBytes)) != 0) {
        fail();
    }
    if (!writeSizes(wholeBytes)) {
        fail();
    }
    std::string reason;
    if (!file_.finish(reason) && failure_.empty()) {
        failure_ = reason;
    }
    return failure_.empty();
}

}  // namespace platform
