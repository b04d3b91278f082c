// The program's version and the commit it was built from, written by the build into one small
// source file of its own (cmake/BuildVersion.cmake), so that a new commit rebuilds only that.
#pragma once

#include <string>

namespace platform {

extern const char ProgramVersion[];  // the project's version, as the package carries it: "0.1.0"
extern const char BuildCommit[];     // `git describe` of the sources; empty outside a checkout

// The line --version prints: "starwake 0.1.0 (commit 1a2b3c4)", or "starwake 0.1.0" from sources
// that are not a git checkout.
std::string versionLine();

}  // namespace platform
