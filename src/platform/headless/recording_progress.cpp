// The recording's progress line and its estimate of the time left.
#include "platform/headless/recording_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::string minutesAndSeconds(double seconds) {
    const auto whole = static_cast<long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

void RecordingProgress::start() {
    started_ = true;
    wallStart_ = std::chrono::steady_clock::now();
    lastShown_ = wallStart_;
    onTerminal_ = isatty(STDERR_FILENO) == 1;
}

void RecordingProgress::show(const RecordingState& state, Moment moment) {
    if (!started_ || closed_) {
        return;
    }
    const bool last = moment == Moment::Last;
    closed_ = last;
    const auto now = std::chrono::steady_clock::now();
    // A wait for the encoder is told as soon as it is long, whatever the rate of lines.
    constexpr double LongWaitSeconds = 5.0;
    const bool isWaitNews = state.encoderWaitSeconds >= LongWaitSeconds && !waitShown_;
    if (state.encoderWaitSeconds < LongWaitSeconds) {
        waitShown_ = false;
    }
    if (!last && !isWaitNews &&
        now - lastShown_ <
            (onTerminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(10'000))) {
        return;
    }
    waitShown_ = waitShown_ || isWaitNews;
    lastShown_ = now;
    const double wallSeconds = std::chrono::duration<double>(now - wallStart_).count();
    const std::uint64_t written = state.framesWritten;
    char line[256];
    if (state.framesExpected == 0) {
        std::snprintf(
            line, sizeof line, "recording %s: %llu frames (%s of video); %s ends the demo",
            videoName_.c_str(), static_cast<unsigned long long>(written),
            minutesAndSeconds(state.videoSeconds).c_str(), keysEnd_ ? "a key or Ctrl+C" : "Ctrl+C");
    } else {
        const std::uint64_t total = std::max(state.framesExpected, written);
        const double perFrame = written == 0 ? 0.0 : wallSeconds / static_cast<double>(written);
        // The first second's pace is mostly start-up: no guess until then.
        const std::string left =
            wallSeconds < 1.0 && !last
                ? std::string("?:??")
                : minutesAndSeconds(perFrame * static_cast<double>(total - written));
        std::snprintf(line, sizeof line, "recording %s: frame %llu of ~%llu, %s left",
                      videoName_.c_str(), static_cast<unsigned long long>(written),
                      static_cast<unsigned long long>(total), left.c_str());
    }
    // A recording that does not move on says whose turn it is: this program's frames come
    // as fast as the encoder takes them.
    if (state.encoderWaitSeconds >= 1.0) {
        const std::size_t used = std::strlen(line);
        std::snprintf(line + used, sizeof line - used,
                      "; waiting for ffmpeg, which has taken nothing for %.0f s",
                      state.encoderWaitSeconds);
    }
    writeLine(line, last);
}

void RecordingProgress::writeLine(const char* line, bool last) {
    if (onTerminal_) {
        // Clear to the end of the line: the new text can be shorter than the old.
        std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        lineOpen_ = !last;
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}

void RecordingProgress::showFinishing(double waitedSeconds) {
    // A short wait is the encoder's usual last work, and says nothing.
    constexpr double QuietSeconds = 3.0;
    const auto now = std::chrono::steady_clock::now();
    if (!started_ || waitedSeconds < QuietSeconds ||
        (finishingShown_ && now - lastShown_ < (onTerminal_ ? std::chrono::milliseconds(250)
                                                            : std::chrono::milliseconds(10'000)))) {
        return;
    }
    finishingShown_ = true;
    lastShown_ = now;
    char line[160];
    std::snprintf(line, sizeof line, "recording %s: waiting for ffmpeg to finish (%.0f s)",
                  videoName_.c_str(), waitedSeconds);
    writeLine(line, false);
}

void RecordingProgress::finished() {
    interrupt();
}

void RecordingProgress::interrupt() {
    if (lineOpen_) {
        std::fputc('\n', stderr);
        lineOpen_ = false;
    }
    closed_ = true;
}

}  // namespace platform
