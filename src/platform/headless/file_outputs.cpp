/*
 * Puts what a headless run shows, plays and uses in memory into PNG, WAV and text files. Each
 * sink's open() makes its folder or file and, when that fails, prints the reason and returns
 * false. Frames, sound and passes are then written as they arrive. Failures after opening go to
 * the shared OutputReports, and the finish() methods here return true even then, so their result
 * does not tell whether a file is whole.
 */
#include "platform/headless/file_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/console.h"
#include "platform/pacing.h"
#include "platform/png_file.h"

namespace platform {
namespace {

// A "Name:   1234 kB" field of /proc/self/status, or 0.
long statusField(std::string_view status, std::string_view name) {
    const std::size_t at = status.find(name);
    if (at == std::string_view::npos) {
        return 0;
    }
    // strtol skips the blanks after the name and stops at the unit, so "VmRSS:    5120 kB" gives
    // 5120. The name has to include its colon.
    return std::strtol(status.data() + at + name.size(), nullptr, 10);
}

}  // namespace

FrameCapture::FrameCapture(const HostOptions& options, OutputReports& reports)
    : directory_(options.captureDirectory), frames_(options.captureFrames), reports_(reports) {}

bool FrameCapture::open() {
    std::error_code error;
    // create_directories also returns false when the folder already exists, so only a false with
    // an error set is a failure.
    if (!std::filesystem::create_directories(directory_, error) && error) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(directory_).c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

void FrameCapture::frameShown(std::uint32_t number, std::int64_t, const ShownFrame& frame) {
    if (hasFailed_ || !frames_.contains(number)) {
        return;
    }
    char name[32];
    // Five digits are a minimum: frame 42 becomes frame-00042.png, and frame 123456 keeps its six
    // digits.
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
    : path_(path), reports_(reports) {}

bool SoundFile::open() {
    if (!wav_.open(path_, AudioRateHz)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(path_).c_str(),
                     wav_.failure().c_str());
        return false;
    }
    return true;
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
    : path_(path), reports_(reports) {}

bool MemoryLog::open() {
    // The "e" closes the log on exec, so a child process does not inherit it.
    file_ = std::fopen(path_.c_str(), "we");
    if (file_ == nullptr) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(path_).c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

MemoryLog::~MemoryLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void MemoryLog::passStarting(std::uint32_t pass, std::uint32_t framesShown) {
    // A line describes the pass that has just ended, so the start of the first pass has nothing to
    // log.
    if (file_ == nullptr || pass <= 1) {
        return;
    }
    // Read with plain system calls into a fixed buffer, so that measuring allocates nothing.
    char status[4096];
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t length = file < 0 ? 0 : ::read(file, status, sizeof status - 1);
    if (file >= 0) {
        ::close(file);
    }
    const std::string_view text(status, length > 0 ? static_cast<std::size_t>(length) : 0);
    // Flushing each line makes a full disk show at this pass and keeps earlier lines if the run is
    // killed.
    if (std::fprintf(file_, "frames=%u rss_kb=%ld hwm_kb=%ld\n", framesShown,
                     statusField(text, "VmRSS:"), statusField(text, "VmHWM:")) < 0 ||
        std::fflush(file_) != 0) {
        reports_.reportWriteFailure(path_, std::strerror(errno));
        std::fclose(file_);
        // A null file_ turns later passes away and keeps finish() and the destructor from closing
        // the file a second time.
        file_ = nullptr;
    }
}

bool MemoryLog::finish() {
    if (file_ != nullptr) {
        // fclose can still fail on buffered data, so its result is checked too.
        if (std::fclose(file_) != 0) {
            reports_.reportWriteFailure(path_, std::strerror(errno));
        }
        file_ = nullptr;
    }
    return true;
}

}  // namespace platform
