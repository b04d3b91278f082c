// One run of ffmpeg as a child process: looked up on PATH, started without a shell, fed on a
// pipe whose waits a signal cuts short, waited for, and stopped when a stop signal leaves no
// more time. Its error output is kept, so that a failure is told in its own words.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Whether a search of PATH would find `program`, so that a missing ffmpeg is told before the
// demo starts rather than when the encoder is.
bool isOnPath(const std::string& program);

// The one line that says ffmpeg is missing and how to get it.
void printMissingFfmpeg();

// How long the recorder may still wait for its processes. Until a stop signal (Ctrl+C,
// SIGTERM, SIGHUP) arrives an encoder takes the time it needs, as long as it makes progress: a
// process that has taken nothing of its input, used no processor time and read or written
// nothing for the stall limit has hung, and is stopped. From the moment a stop signal is first
// seen, the processes have StopBudget to take their input and finish, and are then stopped,
// so that the program ends within two seconds whatever they do.
class StopDeadline {
public:
    static constexpr std::chrono::milliseconds StopBudget{1300};
    // Measured on whole recordings at --scale 4 and 16 (the slowest frames): ffmpeg keeps a
    // frame waiting for up to 1.1 s and takes up to 6 s to finish once its input ends, but is
    // never seen idle (no processor time, no read, no write) for one 250 ms look. Idle for
    // 30 s is no pause but a hang.
    static constexpr std::chrono::seconds DefaultStallLimit{30};

    // What a wait tells while it lasts: the time it has waited so far, and whether for the
    // process to take its input or to finish.
    enum class Waiting { ForInput, ForEnd };
    using WaitReport = std::function<void(Waiting, std::chrono::steady_clock::duration)>;

    explicit StopDeadline(std::chrono::milliseconds stallLimit = DefaultStallLimit)
        : stallLimit_(stallLimit) {}

    // true once the budget after a stop signal has run out.
    bool hasPassed();
    std::chrono::milliseconds stallLimit() const { return stallLimit_; }
    // Called again and again while a process is waited for.
    void setWaitReport(WaitReport report) { report_ = std::move(report); }
    void reportWait(Waiting waiting, std::chrono::steady_clock::duration waited) const {
        if (report_) {
            report_(waiting, waited);
        }
    }

private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::chrono::milliseconds stallLimit_;
    WaitReport report_;
};

// A child process that reads a pipe on its standard input, or /dev/null. It runs in a process
// group of its own, so that Ctrl+C at the terminal reaches only this program, which then ends
// the demo and closes the video properly; it gets no other file of this program, and its
// standard output goes to /dev/null. Its error output comes back on a second pipe, read
// whenever this side feeds or waits, so that it never blocks on it, and the end of it is kept
// in memory: on a full disk a file would lose the very words that say so.
class EncoderProcess {
public:
    enum class Input { Pipe, None };

    EncoderProcess() = default;
    // A process still running is stopped without a word.
    ~EncoderProcess() { stop(); }
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Starts `arguments` (arguments[0] is looked up on PATH). false, with the reason printed,
    // when it cannot be started.
    [[nodiscard]] bool start(const std::vector<std::string>& arguments, Input input);
    bool isRunning() const { return child_ > 0; }
    // Writes all of `bytes` to the pipe, waiting while it is full. false when the process has
    // stopped reading (it has then ended, and end() says how), has stalled (hasStalled()), or
    // `stop` has passed while it would not take them (it still runs: the caller stops it).
    [[nodiscard]] bool feed(std::span<const std::uint8_t> bytes, StopDeadline& stop);
    // Closes the pipe: the process sees the end of its input.
    void closeInput();
    // Closes the pipe and waits for the process, stopping it once `stop` has passed. true when
    // it exited with status 0.
    [[nodiscard]] bool finish(StopDeadline& stop);
    // Ends a running process: SIGTERM to its group, SIGKILL after a short grace.
    void stop() { stopAll({this}); }
    // Waits for every process to end, and stops those still running once `stop` has passed,
    // and each one that stalls.
    static void waitAll(std::initializer_list<EncoderProcess*> processes, StopDeadline& stop);
    // Stops them all at once, so that they share one grace.
    static void stopAll(std::initializer_list<EncoderProcess*> processes);
    // Whether the process ended by itself with exit status 0.
    bool hasSucceeded() const;
    // Whether it was found to make no progress for the stall limit.
    bool hasStalled() const { return stalled_; }

    // How the process ended, for a message: "exit status 1", "killed by signal 9: Killed",
    // "stopped 1.3 s after the stop signal", "stopped after 30 s without progress".
    std::string end() const;
    // The last lines of its error output, at most `count`, control characters spelled out.
    std::vector<std::string> lastErrorLines(std::size_t count) const;

private:
    // Reaps the child if it has exited; true then.
    bool reap(int options);
    // Takes what the child has written to its error output so far.
    void readErrors();
    // Reaps those that have exited; true while any still runs.
    static bool isAnyRunning(std::initializer_list<EncoderProcess*> processes);
    // Whether the process has made no progress for `limit`; marks it stalled then. Its use of
    // the processor and its reads and writes are looked at a few times a second.
    bool checkStalled(std::chrono::milliseconds limit);

    pid_t child_ = -1;
    int pipe_ = -1;
    int errors_ = -1;        // the reading end of the child's error output
    std::string errorTail_;  // the end of that output
    int status_ = 0;         // the wait status once reaped
    bool stopped_ = false;   // ended by stop() rather than by itself
    bool stalled_ = false;   // stopped for making no progress
    std::chrono::milliseconds stalledAfter_{0};
    std::chrono::steady_clock::time_point lastProgress_;  // last byte taken or work seen
    std::chrono::steady_clock::time_point lastLook_;      // last look at its work
    std::uint64_t work_ = 0;  // its group's processor ticks and bytes read and written
};

// Prints "starwake: ffmpeg <what> (<how it ended>)" and the process's last lines of error
// output below it, indented.
void reportEncoderFailure(const EncoderProcess& process, const std::string& what);

}  // namespace platform
