// Running the built program (or another command) from a test, with its output kept in files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace recording_test {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh, empty folder for one test under the build folder.
inline std::filesystem::path scratch(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(STARWAKE_BINARY_DIR) / "recording-test" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs `command` through the shell in `dir`, stdout and stderr kept in that folder.
inline CommandRun runIn(const std::filesystem::path& dir, const std::string& command) {
    const std::string line = "cd '" + dir.string() + "' && " + command +
                             " >command-out.txt 2>command-err.txt </dev/null";
    CommandRun run;
    const int raw = std::system(line.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(dir / "command-out.txt");
    run.err = readFile(dir / "command-err.txt");
    return run;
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
    const std::regex load(R"(main load (bank\d\.gus) (\w+) (\d+))");
    std::vector<std::string> banks;
    for (std::sregex_iterator at(trace.begin(), trace.end(), load), end; at != end; ++at) {
        if (std::stoul((*at)[3].str()) > 0) {
            banks.push_back((*at)[1].str());
        }
    }
    return banks;
}

}  // namespace recording_test
