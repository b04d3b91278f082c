// The recording's progress line and its estimate of the time left.
#include "platform/headless/recording_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// Rounds to the nearest second and takes negative input as zero. Minutes are not carried into
// hours: 89.6 gives 1:30 and 3725 gives 62:05.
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
    // Counting from the start makes the first line wait a full interval too.
    lastShown_ = wallStart_;
    onTerminal_ = isatty(STDERR_FILENO) == 1;
}

void RecordingProgress::show(const RecordingState& state, Moment moment) {
    if (!started_ || closed_) {
        return;
    }
    const bool last = moment == Moment::Last;
    // Set before the interval test, which the last line skips, so the closing line is shown
    // however recent the one before it was.
    closed_ = last;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastShown_ < (onTerminal_ ? std::chrono::milliseconds(250)
                                                 : std::chrono::milliseconds(10'000))) {
        return;
    }
    lastShown_ = now;
    const double wallSeconds = std::chrono::duration<double>(now - wallStart_).count();
    const std::uint64_t written = state.framesWritten;
    char line[160];
    if (state.framesExpected == 0) {
        std::snprintf(
            line, sizeof line, "recording %s: %llu frames (%s of video); %s ends the demo",
            videoName_.c_str(), static_cast<unsigned long long>(written),
            minutesAndSeconds(state.videoSeconds).c_str(), keysEnd_ ? "a key or Ctrl+C" : "Ctrl+C");
    } else {
        // The expected count is an estimate that the run may pass. Raising the total to at least
        // the frames written keeps the unsigned subtraction below from wrapping round.
        const std::uint64_t total = std::max(state.framesExpected, written);
        // The average pace since the start, applied to the frames still to come: 300 of 1200
        // frames in 10 seconds leaves 900 frames, shown as 0:30.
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
    if (onTerminal_) {
        // Clear to the end of the line: the new text can be shorter than the old.
        std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        // Tells interrupt() that the cursor still stands at the end of unfinished text. Off a
        // terminal each line ends itself, so this stays false.
        lineOpen_ = !last;
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}

void RecordingProgress::interrupt() {
    if (lineOpen_) {
        std::fputc('\n', stderr);
        lineOpen_ = false;
    }
    // Set even when no line was open, so that a later show() prints nothing, not even for the last
    // moment.
    closed_ = true;
}

}  // namespace platform
