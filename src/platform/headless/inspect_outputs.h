// The files a headless run writes of what lies inside the demo: the captured frames as a view
// (--view), their depth buffers (--capture-depth), each voice of the card (--record-stems) and
// the voice table once a frame (--trace-voices).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/devices.h"
#include "platform/headless/wav_file.h"
#include "platform/host_options.h"
#include "platform/views.h"

namespace platform {

// A folder an output writes its files into, made when missing; false (said on stderr) when it
// cannot be.
bool makeOutputFolder(const std::string& folder);

// What a capture of the inside writes of every selected frame: the view --view names, as
// frame-NNNNN.png in 24-bit colour, or the depth buffer, as depth-NNNNN.png in 16-bit grey
// (320x234, the buffer's own values: 0xFFFF where nothing was drawn).
enum class Inside { View, Depth };

class InsideCapture final : public OutputSink {
public:
    InsideCapture(Inside inside, const HostOptions& options, OutputReports& reports);
    bool isReady() const override { return isReady_; }
    void viewsAttached(ViewSource& views) override { views_ = &views; }
    void frameShown(std::uint32_t number, std::int64_t nowNs, const ShownFrame& frame) override;

private:
    const Inside inside_;
    const std::string directory_;
    const FrameSelection frames_;
    const ViewChoice view_;
    OutputReports& reports_;
    ViewSource* views_ = nullptr;
    std::unique_ptr<ViewPixels> pixels_;
    std::string caption_;
    bool isReady_ = true;
    bool hasFailed_ = false;  // a file could not be written: the capture has stopped
};

// voice-NN.wav for each voice the card mixes: that voice alone, at the output's level. Added
// up they are the --record-audio sound, but where the sum saturates and for each voice's own
// rounding down.
class StemFiles final : public OutputSink {
public:
    StemFiles(const std::string& directory, OutputReports& reports);
    bool isReady() const override { return isReady_; }
    bool takesStems() const override { return isReady_; }
    void viewsAttached(ViewSource& views) override;
    void stemMade(int voice, std::span<const std::int16_t> interleavedStereo) override;
    bool finish() override;

private:
    const std::string directory_;
    OutputReports& reports_;
    std::array<std::unique_ptr<WavWriter>, CardVoices> files_{};
    // Voice 0's frames made before the card's voices were known: silence, as the card was
    // still being set up; written at the start of every file.
    std::int64_t framesBeforeOpen_ = 0;
    bool isOpen_ = false;
    bool isReady_ = true;
};

// The voice table as CSV: a header, then at every shown frame a line for each voice.
class VoiceTableFile final : public OutputSink {
public:
    VoiceTableFile(const std::string& path, OutputReports& reports);
    ~VoiceTableFile() override;
    bool isReady() const override { return file_ != nullptr; }
    void viewsAttached(ViewSource& views) override;
    void frameShown(std::uint32_t number, std::int64_t nowNs, const ShownFrame& frame) override;
    bool finish() override;

private:
    void write(const std::string& lines);

    const std::string path_;
    OutputReports& reports_;
    std::FILE* file_ = nullptr;
    ViewSource* views_ = nullptr;
    std::string lines_;
};

}  // namespace platform
