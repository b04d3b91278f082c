// The files a run writes on request (card trace, sound, frames, video): the checks of their
// names before the demo starts, and how each one is created and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/host_options.h"

namespace platform {

// Where a write to `path` lands: the folder with every link on the way resolved, and the name
// in it once the links that the name itself is have been followed, dangling ones too. false
// with the reason when the folder cannot be found.
struct OutputTarget {
    std::string folder;  // absolute, without links
    std::string name;
    std::string path() const { return folder == "/" ? "/" + name : folder + "/" + name; }
};
[[nodiscard]] bool resolveOutput(const std::string& path, OutputTarget& target,
                                 std::string& reason);

// What a name that is a link leads to when the output is made: an output named on the command
// line is written where its links lead; a frame in the capture folder replaces a link of its
// name instead, so that a link put there cannot send the frame onto another file.
enum class Links { Follow, Replace };

// One output, written under a temporary name beside its own (".NAME.XXXXXX", created anew,
// never through a link) and given its name only at finish(): a run that is refused or fails
// before then leaves an earlier file of that name as it was.
class OutputFile {
public:
    OutputFile() = default;
    // Never finished: the temporary file goes.
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file, close-on-exec. false with the system's reason.
    [[nodiscard]] bool create(const std::string& path, Links links, std::string& reason);
    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // Closes the file and renames it to its name. false with the reason when the close or the
    // rename fails; the temporary file is then removed.
    [[nodiscard]] bool finish(std::string& reason);
    // Closes and removes the temporary file.
    void discard();

private:
    int descriptor_ = -1;
    std::string temporary_;
    std::string final_;
};

// Writes all of `bytes`, going on after a short write or a signal. `written` counts the bytes
// that reached the file; false with errno set when a write fails.
bool writeFully(int descriptor, std::span<const std::uint8_t> bytes, std::size_t& written);

// The output options' names against the file system and against each other, before anything
// is written: an existing path that is not a regular file (a folder, a named pipe, a device),
// a folder that is missing or cannot be written, two outputs on one file (by where their
// writes land, through links and mounts), an output on a bank file the demo reads, on a frame
// file of the capture, or on the file the console's output or errors go to. The first problem
// as one line that starts with the option's name, or nothing. Empty names are the command
// line's to refuse.
std::optional<std::string> findOutputProblem(const HostOptions& options);

}  // namespace platform
