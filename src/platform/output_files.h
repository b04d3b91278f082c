// The files a run writes on request (card trace, sound, frames, video): the checks of their
// names before the demo starts.
#pragma once

#include <optional>
#include <string>

#include "platform/host.h"

namespace platform {

// The output options' names against the file system and against each other, before anything
// is written: an existing path that is not a regular file (a folder, a named pipe, a device),
// a folder that is missing or cannot be written, two outputs on one file, an output on a bank
// file the demo reads or on a frame file of the capture. The first problem as one line that
// starts with the option's name, or nothing. Empty names are the command line's to refuse.
std::optional<std::string> findOutputProblem(const HostOptions& options);

}  // namespace platform
