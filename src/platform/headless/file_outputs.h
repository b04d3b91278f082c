// The files a headless run writes on request: the shown frames as PNG (--capture), the sound
// as WAV (--record-audio) and the soak's memory log.
#pragma once

#include <cstdio>
#include <string>

#include "platform/devices.h"
#include "platform/headless/wav_file.h"
#include "platform/host_options.h"

namespace platform {

// Every selected frame as frame-NNNNN.png in the capture folder, which is made when missing.
class FrameCapture final : public OutputSink {
public:
    FrameCapture(const HostOptions& options, OutputReports& reports);
    bool open() override;
    void frameShown(std::uint32_t number, std::int64_t nowNs, const ShownFrame& frame) override;

private:
    const std::string directory_;
    const FrameSelection frames_;
    OutputReports& reports_;
    bool hasFailed_ = false;  // a frame could not be written: the capture has stopped
};

// The card's output as 16-bit stereo WAV, silence included.
class SoundFile final : public OutputSink {
public:
    SoundFile(const std::string& path, OutputReports& reports);
    bool open() override;
    void soundMade(std::span<const std::int16_t> interleavedStereo) override;
    bool recordsSilence() const override { return wav_.isOpen(); }
    bool finish() override;

private:
    // Closes the file, reporting a failure; no more sound goes to it.
    void close();

    const std::string path_;
    OutputReports& reports_;
    WavWriter wav_;
};

// The soak's measure: the resident size as each pass ends.
class MemoryLog final : public OutputSink {
public:
    MemoryLog(const std::string& path, OutputReports& reports);
    ~MemoryLog() override;
    bool open() override;
    void passStarting(std::uint32_t pass, std::uint32_t framesShown) override;
    bool finish() override;

private:
    const std::string path_;
    OutputReports& reports_;
    std::FILE* file_ = nullptr;
};

}  // namespace platform
