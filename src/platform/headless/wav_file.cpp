// The WAV writer, written straight to its descriptor so that every failed write is seen with
// its reason.
#include "platform/headless/wav_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/os/os.h"
#include "platform/output_files.h"
#include "platform/wav_header.h"

namespace platform {
namespace {

constexpr std::size_t WavFrameBytes = 4;  // 16-bit stereo
// Samples go to the file in pieces of this many bytes.
constexpr std::size_t PieceBytes = 4096;

}  // namespace

bool WavWriter::open(const std::string& path, int rateHz) {
    static_cast<void>(close());
    failure_.clear();
    file_ = createOutputFile(path, failure_);
    if (file_ < 0) {
        return false;
    }
    // The sizes are those of no samples until the close.
    rateHz_ = rateHz;
    const std::vector<std::uint8_t> header = wavHeader(2, rateHz_, 0);
    dataBytes_ = 0;
    std::size_t written = 0;
    if (!writeFully(file_, header, written)) {
        failure_ = std::strerror(errno);
        ::close(file_);
        file_ = -1;
        return false;
    }
    return true;
}

void WavWriter::fail() {
    if (failure_.empty()) {
        failure_ = std::strerror(errno);
    }
}

bool WavWriter::write(std::span<const std::int16_t> interleavedStereo) {
    if (file_ < 0 || !failure_.empty()) {
        return false;
    }
    std::size_t at = 0;
    while (at < interleavedStereo.size()) {
        const std::size_t count = std::min(PieceBytes / 2, interleavedStereo.size() - at);
        // The piece's buffer keeps its room from one piece to the next.
        piece_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            data::appendU16(piece_, static_cast<std::uint16_t>(interleavedStereo[at + i]));
        }
        std::size_t written = 0;
        const bool whole = writeFully(file_, piece_, written);
        dataBytes_ += written;
        if (!whole) {
            fail();
            return false;
        }
        at += count;
    }
    return true;
}

bool WavWriter::close() {
    if (file_ < 0) {
        return failure_.empty();
    }
    // A write cut short can end inside a sample frame: the file keeps whole frames only. A RIFF
    // size is 32 bits; a longer recording keeps its samples but caps the sizes.
    const std::uint64_t wholeBytes = dataBytes_ - dataBytes_ % WavFrameBytes;
    if (wholeBytes != dataBytes_ &&
        ::ftruncate(file_, static_cast<off_t>(WavHeaderBytes + wholeBytes)) != 0) {
        fail();
    }
    const auto sizes = static_cast<std::uint32_t>(std::min<std::uint64_t>(wholeBytes, 0xFFFFFFD3u));
    const std::vector<std::uint8_t> header = wavHeader(2, rateHz_, sizes);
    if (!os::writeAt(file_, header, 0)) {
        fail();
    }
    if (::close(file_) != 0) {
        fail();
    }
    file_ = -1;
    return failure_.empty();
}

}  // namespace platform
