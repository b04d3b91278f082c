// The encoder's process: the look on PATH, the spawn without a shell, the non-blocking pipe that
// a signal can interrupt, the wait and the stop.
#include "platform/headless/encoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    while (at < bytes.size()) {
        const ssize_t written = write(pipe_, bytes.data() + at, bytes.size() - at);
        if (written > 0) {
            at += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            if (stopDeadline.hasPassed()) {
                return false;
            }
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

void EncoderProcess::waitAll(std::initializer_list<EncoderProcess*> processes,
                             StopDeadline& stopDeadline) {
    while (isAnyRunning(processes)) {
        if (stopDeadline.hasPassed()) {
            stopAll(processes);
            return;
        }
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

}  // namespace platform
