// The encoder's process: the look on PATH, the spawn without a shell, the pipe and the wait.
#include "platform/headless/encoder_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace platform {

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

EncoderProcess::~EncoderProcess() {
    if (child_ > 0) {
        kill(child_, SIGTERM);
    }
    static_cast<void>(finish());
}

bool EncoderProcess::start(const std::vector<std::string>& arguments, Input input) {
    int fds[2] = {-1, -1};
    if (input == Input::Pipe && pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "starwake: cannot make a pipe for ffmpeg: %s\n", std::strerror(errno));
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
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
    if (error != 0) {
        if (input == Input::Pipe) {
            close(fds[1]);
        }
        if (error == ENOENT) {
            printMissingFfmpeg();
        } else {
            std::fprintf(stderr, "starwake: cannot start ffmpeg: %s\n", std::strerror(error));
        }
        return false;
    }
    child_ = child;
    pipe_ = fds[1];
    return true;
}

bool EncoderProcess::feed(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t written = write(pipe_, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int error = errno;
            close(pipe_);
            pipe_ = -1;
            errno = error;
            return false;
        }
        at += static_cast<std::size_t>(written);
    }
    return true;
}

int EncoderProcess::finish() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (child_ <= 0) {
        return -1;
    }
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    child_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform
