// The sound of a run as a WAV file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A 16-bit stereo PCM WAV file written as the samples come; the sizes are filled in at close.
// The file is close-on-exec. After a failed write nothing more is written, and the close
// still gives the file sizes that match the samples that reached it.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { static_cast<void>(close()); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // false when the file cannot be created or its header written; failure() says why.
    [[nodiscard]] bool open(const std::string& path, int rateHz);
    bool isOpen() const { return file_ >= 0; }
    // false once a write has failed.
    bool write(std::span<const std::int16_t> interleavedStereo);
    // false when a write, the sizes or the close failed.
    bool close();
    // The system's reason for the first failure, empty while there is none.
    const std::string& failure() const { return failure_; }

private:
    void fail();

    int file_ = -1;
    int rateHz_ = 0;
    std::uint64_t dataBytes_ = 0;  // sample bytes that reached the file
    std::vector<std::uint8_t> piece_;
    std::string failure_;
};

}  // namespace platform
