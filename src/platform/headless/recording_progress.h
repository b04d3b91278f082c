// The progress line of a recording on stderr: frames written, and the time left when the run
// has an end of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// Where the recording stands at one moment.
struct RecordingState {
    std::uint64_t framesWritten = 0;
    std::uint64_t framesExpected = 0;  // 0: the run has no end of its own (it loops)
    double videoSeconds = 0;           // the length of the frames written
};

// On a terminal the line is rewritten in place at most four times a second; elsewhere (a log
// file) a line is added every ten seconds.
class RecordingProgress {
public:
    // `videoName` is the output's name as messages show it.
    explicit RecordingProgress(std::string videoName) : videoName_(std::move(videoName)) {}

    // The clock of the estimate starts now.
    void start();
    // Whether a key on the terminal ends a run that would loop, besides Ctrl+C.
    void setKeysEndTheRun(bool keysEnd) { keysEnd_ = keysEnd; }
    bool hasStarted() const { return started_; }
    // The line, if it is due. Once `Last` is shown the line is closed and nothing more is shown.
    enum class Moment { Update, Last };
    void show(const RecordingState& state, Moment moment);
    // The recording has failed: a line left open on the terminal is ended, so that the report
    // stands on a line of its own, and nothing more is shown.
    void interrupt();

private:
    const std::string videoName_;
    bool started_ = false;
    bool closed_ = false;
    bool onTerminal_ = false;
    bool lineOpen_ = false;  // a line on the terminal waits to be written over
    bool keysEnd_ = false;
    std::chrono::steady_clock::time_point wallStart_;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace platform
