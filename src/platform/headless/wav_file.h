// The sound of a run as a WAV file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/output_files.h"

namespace platform {

// A 16-bit stereo PCM WAV file written as the samples come, under a temporary name until
// close(). The sizes in its header are kept current to the second and set exactly at close.
// After a failed write nothing more is written, and the close still gives the file sizes that
// match the samples that reached it. A writer destroyed without close() leaves no file and
// an earlier one of that name as it was.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // false when the file cannot be created or its header written; failure() says why.
    [[nodiscard]] bool open(const std::string& path, int rateHz);
    bool isOpen() const { return file_.isOpen(); }
    // false once a write has failed.
    bool write(std::span<const std::int16_t> interleavedStereo);
    // The sizes set, and the file under its name. false when a write, the sizes, the close or
    // the rename failed.
    bool close();
    // The system's reason for the first failure, empty while there is none.
    const std::string& failure() const { return failure_; }

private:
    void fail();
    bool writeSizes(std::uint64_t wholeBytes);

    OutputFile file_;
    std::uint64_t dataBytes_ = 0;      // sample bytes that reached the file
    std::uint64_t sizedBytes_ = 0;     // what the header says now
    std::uint64_t sizeStepBytes_ = 0;  // a second of samples
    std::string failure_;
};

}  // namespace platform
