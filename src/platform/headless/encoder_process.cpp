// The encoder's process: the look on PATH, the spawn without a shell, the non-blocking pipe that
// a signal can interrupt, the wait and the stop.
#include "platform/headless/encoder_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/console.h"
#include "platform/host_signals.h"

extern char** environ;

namespace platform {
namespace {

// A wait on the pipe or the child is cut into slices of this length, so that a stop signal that
// arrives just before a wait begins is still seen at once; a signal during one ends it early.
constexpr int PipeSliceMs = 50;
constexpr auto ExitSlice = std::chrono::milliseconds(10);
// How long a process has to end after SIGTERM before it is killed.
constexpr auto TermGrace = std::chrono::milliseconds(200);
// The pipe holds this much, a dozen frames, so that the demo and the encoder run side by side
// rather than by turns (Linux lets a process ask for up to 1 MiB).
constexpr int PipeBytes = 1 << 20;
// How much of the child's error output is kept: a few lines are shown.
constexpr std::size_t ErrorTailBytes = 8192;

// How often a waiting process's work is looked at: /proc is read for each look.
constexpr auto WorkLookInterval = std::chrono::milliseconds(250);

// What the processes of group `group` have done so far: processor ticks, and bytes read and
// written (any I/O, pipes included). It only grows while one of them works. A wrapper script
// that runs the real ffmpeg as its child is covered, since the child stays in the group.
std::uint64_t groupWork(pid_t group) {
    std::uint64_t work = 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            continue;
        }
        const std::string folder = std::string("/proc/") + entry->d_name;
        char text[1024];
        const int stat = ::open((folder + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t length = stat < 0 ? -1 : ::read(stat, text, sizeof text - 1);
        if (stat >= 0) {
            ::close(stat);
        }
        if (length <= 0) {
            continue;
        }
        text[length] = '\0';
        // After the name in parentheses: state ppid pgrp ... utime (the 14th field) stime.
        const char* after = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        unsigned long long user = 0;
        unsigned long long system = 0;
        if (after == nullptr ||
            std::sscanf(after + 1, " %c %ld %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state,
                        &parent, &processGroup, &user, &system) != 5 ||
            processGroup != group) {
            continue;
        }
        work += user + system;
        if (std::FILE* io = std::fopen((folder + "/io").c_str(), "re")) {
            unsigned long long bytes = 0;
            char name[32];
            while (std::fscanf(io, "%31s %llu", name, &bytes) == 2) {
                if (std::strcmp(name, "rchar:") == 0 || std::strcmp(name, "wchar:") == 0) {
                    work += bytes;
                }
            }
            std::fclose(io);
        }
    }
    closedir(processes);
    return work;
}

}  // namespace

bool isOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        folders.remove_prefix(colon + 1);
    }
}

void printMissingFfmpeg() {
    std::fprintf(stderr,
                 "starwake: --record-video needs ffmpeg, which is not installed; install it "
                 "with: sudo apt-get install ffmpeg\n");
}

bool StopDeadline::hasPassed() {
    const auto now = std::chrono::steady_clock::now();
    if (!deadline_ && hasStopSignalArrived()) {
        deadline_ = now + StopBudget;
    }
    return deadline_ && now >= *deadline_;
}

bool EncoderProcess::start(const std::vector<std::string>& arguments, Input input) {
    int fds[2] = {-1, -1};
    int errorFds[2] = {-1, -1};
    if ((input == Input::Pipe && pipe2(fds, O_CLOEXEC) != 0) || pipe2(errorFds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "starwake: cannot make a pipe for ffmpeg: %s\n", std::strerror(errno));
        for (const int fd : {fds[0], fds[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::Pipe) {
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (input == Input::Pipe) {
        close(fds[0]);
    }
    close(errorFds[1]);
    if (error != 0) {
        if (input == Input::Pipe) {
            close(fds[1]);
        }
        close(errorFds[0]);
        if (error == ENOENT) {
            printMissingFfmpeg();
        } else {
            std::fprintf(stderr, "starwake: cannot start ffmpeg: %s\n", std::strerror(error));
        }
        return false;
    }
    child_ = child;
    stalled_ = false;
    lastProgress_ = std::chrono::steady_clock::now();
    lastLook_ = lastProgress_;
    work_ = 0;
    errors_ = errorFds[0];
    fcntl(errors_, F_SETFL, fcntl(errors_, F_GETFL) | O_NONBLOCK);
    errorTail_.clear();
    status_ = 0;
    stopped_ = false;
    pipe_ = fds[1];
    if (pipe_ >= 0) {
        // The writes wait in poll(), which a signal interrupts, never inside write().
        fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
        fcntl(pipe_, F_SETPIPE_SZ, PipeBytes);
    }
    return true;
}

bool EncoderProcess::feed(std::span<const std::uint8_t> bytes, StopDeadline& stopDeadline) {
    if (pipe_ < 0) {
        return false;
    }
    readErrors();
    std::size_t at = 0;
    const auto waitStart = std::chrono::steady_clock::now();
    while (at < bytes.size()) {
        const ssize_t written = write(pipe_, bytes.data() + at, bytes.size() - at);
        if (written > 0) {
            at += static_cast<std::size_t>(written);
            lastProgress_ = std::chrono::steady_clock::now();
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            if (stopDeadline.hasPassed() || checkStalled(stopDeadline.stallLimit())) {
                return false;
            }
            stopDeadline.reportWait(StopDeadline::Waiting::ForInput,
                                    std::chrono::steady_clock::now() - waitStart);
            pollfd ready[] = {{pipe_, POLLOUT, 0}, {errors_, POLLIN, 0}};
            poll(ready, errors_ >= 0 ? 2 : 1, PipeSliceMs);
            readErrors();
            continue;
        }
        // The reading end is closed: the process has ended, or is about to.
        static_cast<void>(finish(stopDeadline));
        return false;
    }
    return true;
}

void EncoderProcess::closeInput() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
}

bool EncoderProcess::reap(int options) {
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(child_, &status, options)) < 0 && errno == EINTR) {
    }
    if (waited == 0) {
        return false;
    }
    // A child that cannot be waited for (ECHILD) counts as gone.
    status_ = waited > 0 ? status : 0;
    child_ = -1;
    // What it wrote last is in the pipe by now; a process it left behind could keep the pipe
    // open, so the rest is not waited for.
    readErrors();
    if (errors_ >= 0) {
        close(errors_);
        errors_ = -1;
    }
    return true;
}

void EncoderProcess::readErrors() {
    char chunk[4096];
    ssize_t count = 0;
    while (errors_ >= 0 && (count = read(errors_, chunk, sizeof chunk)) != 0) {
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // EAGAIN: nothing more for now
        }
        errorTail_.append(chunk, static_cast<std::size_t>(count));
        if (errorTail_.size() > ErrorTailBytes) {
            errorTail_.erase(0, errorTail_.size() - ErrorTailBytes);
        }
    }
}

bool EncoderProcess::finish(StopDeadline& stopDeadline) {
    closeInput();
    waitAll({this}, stopDeadline);
    return hasSucceeded();
}

bool EncoderProcess::hasSucceeded() const {
    return child_ <= 0 && !stopped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

bool EncoderProcess::isAnyRunning(std::initializer_list<EncoderProcess*> processes) {
    bool running = false;
    for (EncoderProcess* process : processes) {
        // Read while waiting: a child blocked on a full error pipe would never end.
        process->readErrors();
        running = (process->child_ > 0 && !process->reap(WNOHANG)) || running;
    }
    return running;
}

bool EncoderProcess::checkStalled(std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    if (child_ <= 0 || now - lastLook_ < WorkLookInterval) {
        return stalled_;
    }
    lastLook_ = now;
    const std::uint64_t work = groupWork(child_);
    if (work != work_) {
        work_ = work;
        lastProgress_ = now;
    }
    if (now - lastProgress_ >= limit) {
        stalled_ = true;
        stalledAfter_ = limit;
    }
    return stalled_;
}

void EncoderProcess::waitAll(std::initializer_list<EncoderProcess*> processes,
                             StopDeadline& stopDeadline) {
    const auto waitStart = std::chrono::steady_clock::now();
    for (EncoderProcess* process : processes) {
        // The end of its input is news to it: the time without progress starts now.
        process->lastProgress_ = waitStart;
    }
    while (isAnyRunning(processes)) {
        if (stopDeadline.hasPassed()) {
            stopAll(processes);
            return;
        }
        for (EncoderProcess* process : processes) {
            if (process->child_ > 0 && process->checkStalled(stopDeadline.stallLimit())) {
                process->stop();
            }
        }
        stopDeadline.reportWait(StopDeadline::Waiting::ForEnd,
                                std::chrono::steady_clock::now() - waitStart);
        // A signal cuts the sleep short.
        std::this_thread::sleep_for(ExitSlice);
    }
}

void EncoderProcess::stopAll(std::initializer_list<EncoderProcess*> processes) {
    for (EncoderProcess* process : processes) {
        process->closeInput();
        if (process->child_ > 0) {
            // The whole group: a wrapper script's own children go too.
            process->stopped_ = true;
            kill(-process->child_, SIGTERM);
        }
    }
    const auto killAt = std::chrono::steady_clock::now() + TermGrace;
    while (isAnyRunning(processes) && std::chrono::steady_clock::now() < killAt) {
        std::this_thread::sleep_for(ExitSlice);
    }
    for (EncoderProcess* process : processes) {
        if (process->child_ > 0) {
            kill(-process->child_, SIGKILL);
            process->reap(0);
        }
    }
}

std::string EncoderProcess::end() const {
    if (stalled_) {
        return "stopped after " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(stalledAfter_).count()) +
               " s without progress";
    }
    if (stopped_) {
        char text[64];
        std::snprintf(text, sizeof text, "stopped %.1f s after the stop signal",
                      std::chrono::duration<double>(StopDeadline::StopBudget).count());
        return text;
    }
    if (WIFEXITED(status_)) {
        return "exit status " + std::to_string(WEXITSTATUS(status_));
    }
    if (WIFSIGNALED(status_)) {
        return "killed by signal " + std::to_string(WTERMSIG(status_)) + ": " +
               strsignal(WTERMSIG(status_));
    }
    return "ended";
}

std::vector<std::string> EncoderProcess::lastErrorLines(std::size_t count) const {
    const std::string& text = errorTail_;
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t newline = text.find('\n', from);
        const std::size_t to = newline == std::string::npos ? text.size() : newline;
        std::string_view line(text.data() + from, to - from);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A progress line ends in CR and is written over: keep what was written last.
        if (const std::size_t cr = line.find_last_of('\r'); cr != std::string_view::npos) {
            line.remove_prefix(cr + 1);
        }
        if (!line.empty()) {
            lines.push_back(sanitizeLine(line));
        }
        from = to + 1;
    }
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

void reportEncoderFailure(const EncoderProcess& process, const std::string& what) {
    const std::vector<std::string> lines = process.lastErrorLines(5);
    std::fprintf(stderr, "starwake: ffmpeg %s (%s)%s\n", what.c_str(), process.end().c_str(),
                 lines.empty() ? "" : ":");
    for (const std::string& line : lines) {
        std::fprintf(stderr, "  %s\n", line.c_str());
    }
}

}  // namespace platform
