// One run of ffmpeg as a child process: found on PATH, started without a shell, fed on a
// pipe and waited for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Whether a search of PATH would find `program`, so that a missing ffmpeg is told before the
// demo starts rather than when the encoder is.
bool isOnPath(const std::string& program);

// The one line that says ffmpeg is missing and how to get it.
void printMissingFfmpeg();

// A child process that reads a pipe on its standard input, or /dev/null. It runs in a process
// group of its own, so that Ctrl+C at the terminal reaches only this program, which then ends
// the demo and closes the video properly.
class EncoderProcess {
public:
    enum class Input { Pipe, None };

    EncoderProcess() = default;
    // A process still running is stopped without a word.
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Starts `arguments` (arguments[0] is looked up on PATH). false, with the reason printed,
    // when it cannot be started.
    [[nodiscard]] bool start(const std::vector<std::string>& arguments, Input input);
    bool isRunning() const { return child_ > 0; }
    // Writes all of `bytes` to the pipe. false with errno set when the process stopped
    // reading; the pipe is closed then.
    [[nodiscard]] bool feed(std::span<const std::uint8_t> bytes);
    // Closes the pipe and waits for the process: its exit status, or -1 when it did not exit
    // normally.
    int finish();

private:
    pid_t child_ = -1;
    int pipe_ = -1;
};

}  // namespace platform
