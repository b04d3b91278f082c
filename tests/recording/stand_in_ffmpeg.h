// A stand-in for ffmpeg, put first on PATH: a bash script that notes each call's arguments and
// its process id, and then does what the test asks of the call's role.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace recording_testing {

namespace fs = std::filesystem;

// What each of the recorder's three calls does, as bash. `$here` is the stand-in's folder and
// `$last` the call's last argument, its output file.
struct StandIn {
    // The picture encoder: keeps the frames it reads.
    std::string picture = "cat > \"$here/frames.raw\"";
    // The sound encoder: keeps the samples it reads.
    std::string sound = "cat > \"$here/sound.raw\"";
    // The muxer: makes its output.
    std::string muxer = ": > \"$last\"";
};

// Writes the stand-in into `dir`/bin and returns that folder. Each call's arguments go to
// call-<role>.txt there, one a line, the descriptors it was started with to files-<role>.txt,
// and its process id is added to pids.txt.
inline fs::path standInFfmpeg(const fs::path& dir, const StandIn& standIn = {}) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    std::ofstream script(bin / "ffmpeg");
    script << "#!/bin/bash\n"
              "here=\"$(dirname \"$0\")\"\n"
              "for argument; do last=\"$argument\"; done\n"
              "case \" $* \" in\n"
              "  *\" pal8 \"*) role=picture ;;\n"
              "  *\" s16le \"*) role=sound ;;\n"
              "  *) role=muxer ;;\n"
              "esac\n"
              "printf '%s\\n' \"$@\" > \"$here/call-$role.txt\"\n"
              "echo $$ >> \"$here/pids.txt\"\n"
              "ls -l /proc/$$/fd > \"$here/files-$role.txt\"\n"
              "case $role in\n"
              "  picture) "
           << standIn.picture << " ;;\n  sound) " << standIn.sound << " ;;\n  muxer) "
           << standIn.muxer << " ;;\nesac\n";
    script.close();
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    return bin;
}

// The arguments of the call in `role` ("picture", "sound", "muxer"); empty when none was made.
inline std::vector<std::string> callOf(const fs::path& bin, const std::string& role) {
    std::vector<std::string> call;
    std::istringstream lines(testing_support::readFile(bin / ("call-" + role + ".txt")));
    for (std::string line; std::getline(lines, line);) {
        call.push_back(line);
    }
    return call;
}

// The argument after `name` in a call, or "" when it is not there.
inline std::string valueAfter(const std::vector<std::string>& call, const std::string& name) {
    const auto at = std::find(call.begin(), call.end(), name);
    return at == call.end() || at + 1 == call.end() ? std::string() : *(at + 1);
}

// Whether a recording left its temporary folder behind in `dir`.
inline bool hasLeftoverWorkFolder(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(".starwake-video-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// PATH for the rest of a scope, for a recorder built inside the test or a program started
// from it.
class PathFor {
public:
    explicit PathFor(const fs::path& bin) {
        const char* path = std::getenv("PATH");
        saved_ = path == nullptr ? "" : path;
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~PathFor() { setenv("PATH", saved_.c_str(), 1); }
    PathFor(const PathFor&) = delete;
    PathFor& operator=(const PathFor&) = delete;

private:
    std::string saved_;
};

}  // namespace recording_testing
