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

// Creates `path`, or empties it, for writing: close-on-exec, so that no child process inherits
// it, and without blocking on a named pipe. Only a regular file is taken. The descriptor, or -1
// with the reason in `reason`.
int createOutputFile(const std::string& path, std::string& reason);

// Writes all of `bytes`, going on after a short write or a signal. `written` counts the bytes
// that reached the file; false with errno set when a write fails.
bool writeFully(int descriptor, std::span<const std::uint8_t> bytes, std::size_t& written);

// The output options' names against the file system and against each other, before anything
// is written: an existing path that is not a regular file (a folder, a named pipe, a device),
// a folder that is missing or cannot be written, two outputs on one file, an output on a bank
// file the demo reads or on a frame file of the capture. The first problem as one line that
// starts with the option's name, or nothing. Empty names are the command line's to refuse.
std::optional<std::string> findOutputProblem(const HostOptions& options);

}  // namespace platform
