// Running the built program (or another command) from a test, with its output kept in files,
// and reading its summary line. A test program defines STARWAKE_EXE, the program, and
// STARWAKE_SCRATCH_DIR, the folder under which its tests get their own folders.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/summary_line.h"

extern char** environ;

namespace testing_support {

struct CommandRun {
    int status = -1;  // the exit status; -1 when the command did not exit normally
    std::string out;
    std::string err;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh, empty folder for one test.
inline std::filesystem::path scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(STARWAKE_SCRATCH_DIR) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs a shell command line with no input; stdout and stderr go to files in `outputs`.
inline CommandRun runShell(const std::string& line, const std::filesystem::path& outputs) {
    const std::filesystem::path out = outputs / "command-out.txt";
    const std::filesystem::path err = outputs / "command-err.txt";
    const std::string command =
        "{ " + line + "; } >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    CommandRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

// Runs `command` through the shell in `dir`.
inline CommandRun runIn(const std::filesystem::path& dir, const std::string& command) {
    return runShell("cd '" + dir.string() + "' && " + command, dir);
}

// Runs the program with `arguments`, its output kept in a fresh folder `name`; `environment`,
// when given, are the arguments of env(1) in front of it (for instance "-u ULTRASND").
inline CommandRun runProgram(const std::string& name, const std::string& arguments,
                             const std::string& environment = "") {
    return runShell((environment.empty() ? "" : "env " + environment + " ") +
                        std::string(STARWAKE_EXE) + " " + arguments,
                    scratch(name));
}

// Starts the program without waiting for it: stdin from /dev/null, stdout to `stdoutFd` (when
// -1, out.txt in `dir`) and stderr to err.txt in `dir`. -1 when it cannot be started.
inline pid_t startProgram(const std::filesystem::path& dir,
                          const std::vector<std::string>& arguments, int stdoutFd = -1) {
    std::vector<std::string> argv{STARWAKE_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&files, stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&files, 1, (dir / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&files, 2, (dir / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, pointers[0], &files, nullptr, pointers.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Waits until `ready` holds, polling every few milliseconds; false after `limit`.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits for a program started with startProgram: its exit status, or -1 if it had to be killed
// because it did not end within `limit` (or did not exit normally).
inline int finishProgram(pid_t pid, std::chrono::milliseconds limit) {
    int raw = 0;
    const bool ended = waitFor([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, limit);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Whether a program can be found on PATH.
inline bool isOnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs an installed copy of the program in `dir`, a folder without banks, headless for three
// frames with the card trace in dir/trace.txt.
inline CommandRun runInstalledCopy(const std::filesystem::path& program,
                                   const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a string literal
    // joined in front of a temporary string.
    std::string command = "'";
    command += program.string();
    command += "' --headless --stop-after 3 --trace-card trace.txt -once";
    return runIn(dir, command);
}

// The bank files a --trace-card run loaded, in order, from its `main load NAME ADDRESS BYTES`
// lines; a load of no bytes is left out.
inline std::vector<std::string> loadedBanks(const std::string& trace) {
    std::vector<std::string> banks;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string main, load, name, address;
        unsigned long bytes = 0;
        const bool isLoad = words >> main >> load >> name >> address >> bytes && main == "main" &&
                            load == "load" && name.size() == 9 && name.starts_with("bank") &&
                            std::isdigit(static_cast<unsigned char>(name[4])) &&
                            name.ends_with(".gus");
        if (isLoad && bytes > 0) {
            banks.push_back(name);
        }
    }
    return banks;
}

// The summary line a headless or window run prints on stderr at exit.
inline Summary summaryOf(const CommandRun& run) {
    const std::optional<SummaryLine> line = findSummaryLine(run.err);
    if (!line) {
        ADD_FAILURE() << "no summary line in: " << run.err;
        return {};
    }
    return line->summary;
}

}  // namespace testing_support
