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

// How far one poll moves the virtual clock. Far below a BIOS tick (55 ms) and a frame (32 ms),
// so waits end within a millisecond of their mark.
constexpr std::int64_t PollStepNs = 1'000'000;
constexpr std::size_t AudioChunkFrames = 2048;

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
      wallStart_(std::chrono::steady_clock::now()),
      audioBuffer_(2 * AudioChunkFrames) {
    if (!options_.recordAudio.empty() && !wav_.open(options_.recordAudio, AudioRateHz)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", options_.recordAudio.c_str(),
                     std::strerror(errno));
        ready_ = false;
    }
    std::error_code error;
    if (!options_.captureDirectory.empty() &&
        !std::filesystem::create_directories(options_.captureDirectory, error) && error) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", options_.captureDirectory.c_str(),
                     error.message().c_str());
        ready_ = false;
    }
    if (ready_ && !options_.recordVideo.empty()) {
        recorder_ = std::make_unique<VideoRecorder>(options_);
        if (!recorder_->prepare()) {
            ready_ = false;
        }
    }
    if (!options_.memoryLog.empty()) {
        memoryLog_ = std::fopen(options_.memoryLog.c_str(), "w");
        if (memoryLog_ == nullptr) {
            std::fprintf(stderr, "starwake: cannot create %s: %s\n", options_.memoryLog.c_str(),
                         std::strerror(errno));
            ready_ = false;
        }
    }
}

HeadlessPlatform::~HeadlessPlatform() {
    wav_.close();
    if (memoryLog_ != nullptr) {
        std::fclose(memoryLog_);
    }
}

void HeadlessPlatform::logMemory() {
    // Read with plain system calls into a fixed buffer, so that measuring allocates nothing.
    char status[4096];
    const int file = ::open("/proc/self/status", O_RDONLY);
    const ssize_t length = file < 0 ? 0 : ::read(file, status, sizeof status - 1);
    if (file >= 0) {
        ::close(file);
    }
    const std::string_view text(status, length > 0 ? static_cast<std::size_t>(length) : 0);
    std::fprintf(memoryLog_, "frames=%u rss_kb=%ld hwm_kb=%ld\n", framesShown(),
                 statusField(text, "VmRSS:"), statusField(text, "VmHWM:"));
    std::fflush(memoryLog_);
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
    collectSignalKey();
    if (virtualClock_) {
        moveTimeTo(nowNs_ + PollStepNs);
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
    if (recorder_) {
        recorder_->start(pacing(), timeline);
    }
}

void HeadlessPlatform::passStarting(std::uint32_t pass) {
    // The soak's measure: the resident size as each pass ends.
    if (memoryLog_ != nullptr && pass > 1) {
        logMemory();
    }
}

void HeadlessPlatform::pageShown(const ShownFrame& shown) {
    pollsSinceFrame_ = 0;
    if (framesShown() == 0) {
        pacingOriginNs_ = nowNs_;
    }
    const std::uint32_t frame = countShownFrame();
    if (recorder_) {
        recorder_->frameShown(nowNs_, shown);
    }
    if (!options_.captureDirectory.empty() && options_.captureFrames.contains(frame)) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05u.png", frame);
        std::string error;
        const std::string path = options_.captureDirectory + name;
        if (!writeIndexedPng(path, shown, error)) {
            std::fprintf(stderr, "starwake: cannot write %s: %s\n", path.c_str(), error.c_str());
        }
    }
    const FramePacing& paced = pacing();
    if (paced.isPaced()) {
        const std::int64_t end = paced.frameEnd(pacingOriginNs_, frame);
        if (virtualClock_) {
            moveTimeTo(end);
        } else {
            std::this_thread::sleep_until(wallStart_ + std::chrono::nanoseconds(end));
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
    audio_ = &source;
    return true;
}

void HeadlessPlatform::closeAudio() {
    renderDueAudio();
    audio_ = nullptr;
}

void HeadlessPlatform::unlockAudio() {
    if (audioLockDepth_ > 0 && --audioLockDepth_ == 0) {
        renderDueAudio();
    }
}

void HeadlessPlatform::renderDueAudio() {
    // The card's output is made on this thread, so while the main program holds the card
    // the samples wait; they are caught up at the unlock, at the same sample positions.
    if (audioLockDepth_ > 0) {
        return;
    }
    const std::int64_t due = audioFramesAt(nowNs_);
    while (audioFramesDone_ < due) {
        const auto frames = static_cast<std::size_t>(
            std::min<std::int64_t>(due - audioFramesDone_, AudioChunkFrames));
        const std::span<std::int16_t> chunk(audioBuffer_.data(), 2 * frames);
        if (audio_ != nullptr) {
            renderCardAudio(*audio_, chunk);
        } else if (!wav_.isOpen() && !recorder_) {
            audioFramesDone_ = due;
            break;
        } else {
            std::fill(chunk.begin(), chunk.end(), std::int16_t{0});
        }
        wav_.write(chunk);
        if (recorder_) {
            recorder_->writeAudio(chunk);
        }
        audioFramesDone_ += static_cast<std::int64_t>(frames);
    }
}

bool HeadlessPlatform::finish() {
    if (finished_) {
        return true;
    }
    finished_ = true;
    renderDueAudio();
    wav_.close();
    const bool recorded = !recorder_ || recorder_->finish();
    printSummary();
    return recorded;
}

}  // namespace platform
