// The headless back end: virtual or wall-clock time, PNG capture, WAV recording.
#include "platform/headless/headless.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <thread>

namespace platform {
namespace {

// A "Name:   1234 kB" field of /proc/self/status, or 0.
long statusField(std::string_view status, std::string_view name) {
    const std::size_t at = status.find(name);
    if (at == std::string_view::npos) {
        return 0;
    }
    return std::strtol(status.data() + at + name.size(), nullptr, 10);
}

}  // namespace

HeadlessPlatform::HeadlessPlatform(const HostOptions& options)
    : HostPlatform(options),
      virtualClock_(!options.realtime && !(options.fps && *options.fps == 0)),
      pollStepNs_(VirtualPollStepNs),
      wallStart_(std::chrono::steady_clock::now()) {
    if (!options_.recordAudio.empty() && !wav_.open(options_.recordAudio, AudioRateHz)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n",
                     quote(options_.recordAudio).c_str(), wav_.failure().c_str());
        ready_ = false;
    }
    std::error_code error;
    if (!options_.captureDirectory.empty() &&
        !std::filesystem::create_directories(options_.captureDirectory, error) && error) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n",
                     quote(options_.captureDirectory).c_str(), error.message().c_str());
        ready_ = false;
    }
    if (ready_ && !options_.recordVideo.empty()) {
        recorder_ = std::make_unique<VideoRecorder>(options_);
        if (!recorder_->prepare()) {
            ready_ = false;
        }
    }
    if (!options_.memoryLog.empty()) {
        memoryLog_ = std::fopen(options_.memoryLog.c_str(), "we");
        if (memoryLog_ == nullptr) {
            std::fprintf(stderr, "starwake: cannot create %s: %s\n",
                         quote(options_.memoryLog).c_str(), std::strerror(errno));
            ready_ = false;
        }
    }
}

HeadlessPlatform::~HeadlessPlatform() {
    if (memoryLog_ != nullptr) {
        std::fclose(memoryLog_);
    }
}

void HeadlessPlatform::logMemory() {
    // Read with plain system calls into a fixed buffer, so that measuring allocates nothing.
    char status[4096];
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t length = file < 0 ? 0 : ::read(file, status, sizeof status - 1);
    if (file >= 0) {
        ::close(file);
    }
    const std::string_view text(status, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (std::fprintf(memoryLog_, "frames=%u rss_kb=%ld hwm_kb=%ld\n", framesShown(),
                     statusField(text, "VmRSS:"), statusField(text, "VmHWM:")) < 0 ||
        std::fflush(memoryLog_) != 0) {
        reportWriteFailure(options_.memoryLog, std::strerror(errno));
        std::fclose(memoryLog_);
        memoryLog_ = nullptr;
    }
}

void HeadlessPlatform::moveTimeTo(std::int64_t ns) {
    nowNs_ = std::max(nowNs_, ns);
    renderDueAudio();
    flushCardTrace();
    if (recorder_) {
        recorder_->timePassed(nowNs_, video());
    }
}

void HeadlessPlatform::poll() {
    collectHostEvents();
    if (virtualClock_) {
        moveTimeTo(nowNs_ + pollStepNs_);
    } else {
        moveTimeTo(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - wallStart_)
                       .count());
    }
    // A recording that has failed records nothing more: the demo ends as a key would end it,
    // rather than draw on for nothing.
    if (recorder_ && recorder_->hasFailed() && !recordingEnded_) {
        recordingEnded_ = true;
        putKey(EscKey);
    }
}

void HeadlessPlatform::restIfWaiting() {
    // On the wall clock a wait loop polls again and again without drawing: give the host's
    // processor a rest. The frame loop polls once a frame and never sleeps here.
    if (!virtualClock_ && ++pollsSinceFrame_ > 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::uint32_t HeadlessPlatform::biosTicks() {
    restIfWaiting();
    poll();
    noteTickRead(nowNs_);
    return biosTicksAt(nowNs_);
}

bool HeadlessPlatform::isKeyWaiting() {
    restIfWaiting();
    poll();
    return hasKeyInRing();
}

void HeadlessPlatform::displayChanged(DisplayState state) {
    if (!recorder_) {
        return;
    }
    if (state == DisplayState::On) {
        // The progress line goes below the set-up messages, not over them.
        startFreshConsoleLine();
        recorder_->displayOpened(nowNs_);
    } else {
        recorder_->displayClosed();
    }
}

void HeadlessPlatform::setTimeline(const Timeline& timeline) {
    HostPlatform::setTimeline(timeline);
    pollStepNs_ = virtualPollStep(pacing());
    if (recorder_) {
        recorder_->start(pacing(), timeline);
    }
}

void HeadlessPlatform::passStarting(std::uint32_t pass) {
    HostPlatform::passStarting(pass);
    // The soak's measure: the resident size as each pass ends.
    if (memoryLog_ != nullptr && pass > 1) {
        logMemory();
    }
}

void HeadlessPlatform::pageShown(const ShownFrame& shown) {
    pollsSinceFrame_ = 0;
    const std::uint32_t frame = countShownFrame();
    const std::optional<std::int64_t> end = shownFrameEndNs();
    if (recorder_) {
        recorder_->frameShown(nowNs_, shown);
    }
    if (!options_.captureDirectory.empty() && !captureFailed_ &&
        options_.captureFrames.contains(frame)) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05u.png", frame);
        std::string error;
        const std::string path = options_.captureDirectory + name;
        if (!writeIndexedPng(path, shown, error)) {
            // The run ends after this frame: no later frame is tried.
            captureFailed_ = true;
            reportWriteFailure(path, error);
        }
    }
    if (end) {
        if (virtualClock_) {
            moveTimeTo(*end);
        } else {
            std::this_thread::sleep_until(wallStart_ + std::chrono::nanoseconds(*end));
            poll();
        }
    } else {
        poll();
    }
    deliverStopKey(frame);
}

bool HeadlessPlatform::openAudio(AudioSource& source) {
    if (options_.noSound) {
        return false;
    }
    audio_.attach(&source);
    return true;
}

void HeadlessPlatform::closeAudio() {
    renderDueAudio();
    audio_.attach(nullptr);
}

void HeadlessPlatform::unlockAudio() {
    if (audio_.unlock()) {
        renderDueAudio();
    }
}

void HeadlessPlatform::renderDueAudio() {
    // The card's output is made on this thread, so while the main program holds the card
    // the samples wait; they are caught up at the unlock, at the same sample positions.
    const std::int64_t due = audioFramesAt(nowNs_);
    if (!audio_.hasSource() && !wav_.isOpen() && !recorder_) {
        if (!audio_.isLocked()) {
            audio_.skipTo(due);
        }
        return;
    }
    renderFeed(audio_, due, [this](std::span<const std::int16_t> chunk) {
        if (wav_.isOpen() && !wav_.write(chunk)) {
            closeWav();
        }
        if (recorder_) {
            recorder_->writeAudio(chunk);
        }
    });
}

bool HeadlessPlatform::finish() {
    if (finished_) {
        return true;
    }
    finished_ = true;
    renderDueAudio();
    closeWav();
    const bool recorded = !recorder_ || recorder_->finish();
    if (memoryLog_ != nullptr) {
        if (std::fclose(memoryLog_) != 0) {
            reportWriteFailure(options_.memoryLog, std::strerror(errno));
        }
        memoryLog_ = nullptr;
    }
    const bool written = closeOutputs();
    printSummary();
    return recorded && written;
}

void HeadlessPlatform::closeWav() {
    // The sizes are set to the samples written even after a failure, so what reached the file
    // plays.
    if (wav_.isOpen() && !wav_.close()) {
        reportWriteFailure(options_.recordAudio, wav_.failure());
    }
}

}  // namespace platform
