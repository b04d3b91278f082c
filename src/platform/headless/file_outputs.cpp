#include "platform/headless/file_outputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/console.h"
#include "platform/os/os.h"
#include "platform/pacing.h"
#include "platform/png_file.h"

namespace platform {

FrameCapture::FrameCapture(const HostOptions& options, OutputReports& reports)
    : directory_(options.captureDirectory), frames_(options.captureFrames), reports_(reports) {
    std::error_code error;
    if (!std::filesystem::create_directories(directory_, error) && error) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(directory_).c_str(),
                     error.message().c_str());
        isReady_ = false;
    }
}

void FrameCapture::frameShown(std::uint32_t number, std::int64_t, const ShownFrame& frame) {
    if (hasFailed_ || !frames_.contains(number)) {
        return;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05u.png", number);
    std::string error;
    const std::string path = directory_ + name;
    if (!writeIndexedPng(path, frame, error)) {
        // The run ends after this frame: no later frame is tried.
        hasFailed_ = true;
        reports_.reportWriteFailure(path, error);
    }
}

SoundFile::SoundFile(const std::string& path, OutputReports& reports)
    : path_(path), reports_(reports) {
    if (!wav_.open(path_, AudioRateHz)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(path_).c_str(),
                     wav_.failure().c_str());
        isReady_ = false;
    }
}

void SoundFile::soundMade(std::span<const std::int16_t> interleavedStereo) {
    if (wav_.isOpen() && !wav_.write(interleavedStereo)) {
        close();
    }
}

bool SoundFile::finish() {
    close();
    return true;
}

void SoundFile::close() {
    // The sizes are set to the samples written even after a failure, so what reached the file
    // plays.
    if (wav_.isOpen() && !wav_.close()) {
        reports_.reportWriteFailure(path_, wav_.failure());
    }
}

MemoryLog::MemoryLog(const std::string& path, OutputReports& reports)
    : path_(path), reports_(reports), file_(os::createStream(path)) {
    if (file_ == nullptr) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(path_).c_str(),
                     std::strerror(errno));
    }
}

MemoryLog::~MemoryLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void MemoryLog::passStarting(std::uint32_t pass, std::uint32_t framesShown) {
    if (file_ == nullptr || pass <= 1) {
        return;
    }
    const os::ResidentMemory memory = os::residentMemory();
    if (std::fprintf(file_, "frames=%u rss_kb=%ld hwm_kb=%ld\n", framesShown, memory.currentKb,
                     memory.peakKb) < 0 ||
        std::fflush(file_) != 0) {
        reports_.reportWriteFailure(path_, std::strerror(errno));
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool MemoryLog::finish() {
    if (file_ != nullptr) {
        if (std::fclose(file_) != 0) {
            reports_.reportWriteFailure(path_, std::strerror(errno));
        }
        file_ = nullptr;
    }
    return true;
}

}  // namespace platform
