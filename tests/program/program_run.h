// Running the built program headless and reading what it printed: the exit status, the
// console (the end screen and its rate field) and the summary line.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"

extern char** environ;

namespace program_testing {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string scratch(const std::string& name) {
    const std::string dir = std::string(STARWAKE_BINARY_DIR) + "/program-test/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs the shell command `line`, its stdout and stderr in out.txt and err.txt of `dir` unless
// the line redirects them itself.
inline ProgramRun runShell(const std::string& dir, const std::string& line) {
    const std::string command = "{ " + line + " ; } >" + dir + "/out.txt 2>" + dir + "/err.txt";
    ProgramRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readText(dir + "/out.txt");
    run.err = readText(dir + "/err.txt");
    return run;
}

// Runs the program with `arguments`; `environment`, when given, are the arguments of env(1)
// in front of it (for instance "-u ULTRASND" or "ULTRASND=220").
inline ProgramRun runProgram(const std::string& name, const std::string& arguments,
                             const std::string& environment = "") {
    return runShell(scratch(name), (environment.empty() ? "" : "env " + environment + " ") +
                                       std::string(STARWAKE_EXE) + " " + arguments + " </dev/null");
}

// Starts the program without waiting for it, stdin from /dev/null, stdout to `stdoutFd` (when
// -1, out.txt of `dir`) and stderr to err.txt of `dir`; -1 when it cannot be started.
inline pid_t startProgram(const std::string& dir, const std::vector<std::string>& arguments,
                          int stdoutFd = -1) {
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
        posix_spawn_file_actions_addopen(&files, 1, (dir + "/out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&files, 2, (dir + "/err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, pointers[0], &files, nullptr, pointers.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

struct Summary {
    std::uint32_t frames = 0;
    std::uint32_t ticks = 0;
    double fps = 0;
};

inline Summary summaryOf(const ProgramRun& run) {
    std::smatch match;
    static const std::regex Line(R"(frames=(\d+) ticks=(\d+) fps=(\d+\.\d)\n)");
    Summary summary;
    if (!std::regex_search(run.err, match, Line)) {
        ADD_FAILURE() << "no summary line in: " << run.err;
        return summary;
    }
    summary.frames = static_cast<std::uint32_t>(std::stoul(match[1]));
    summary.ticks = static_cast<std::uint32_t>(std::stoul(match[2]));
    summary.fps = std::stod(match[3]);
    return summary;
}

// The console's last 18 lines, the end screen, as UTF-8 lines.
inline std::vector<std::string> endScreen(const ProgramRun& run) {
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    if (lines.size() < 18) {
        ADD_FAILURE() << "no end screen in: " << run.out;
        return {};
    }
    return {lines.end() - 18, lines.end()};
}

// Code points of a UTF-8 line, so that columns count characters.
inline std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// The four characters of the rate field, as printed (a zero byte shows as a blank).
inline std::string rateField(const std::vector<std::string>& screen) {
    const std::u32string row = codePoints(screen.at(16));
    std::string field;
    for (std::size_t i = 64; i < 68 && i < row.size(); ++i) {
        field.push_back(static_cast<char>(row[i]));
    }
    return field;
}

inline std::string expectedField(std::uint32_t tenths) {
    const control::RateText text = control::rateText(tenths);
    std::string field;
    for (const std::uint8_t c : text) {
        field.push_back(c == 0 ? ' ' : static_cast<char>(c));
    }
    return field;
}

}  // namespace program_testing
