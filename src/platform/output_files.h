// The files a run writes on request (card trace, sound, frames, video): how each one is
// created and written. Their names are checked before the run (findOutputProblem,
// host_options.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Creates `path`, or empties it, for writing: close-on-exec, so that no child process inherits
// it, and without blocking on a named pipe. Only a regular file is taken. The descriptor, or -1
// with the reason in `reason`.
int createOutputFile(const std::string& path, std::string& reason);

// Writes all of `bytes`, going on after a short write or a signal. `written` counts the bytes
// that reached the file; false with errno set when a write fails.
bool writeFully(int descriptor, std::span<const std::uint8_t> bytes, std::size_t& written);

}  // namespace platform
