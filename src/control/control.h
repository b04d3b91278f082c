// The demo's control: start-up order, title holds, frame loop, finish and exit stage.
#pragma once

#include "platform/platform.h"

namespace control {

// Runs the whole demo on a platform and returns the program's exit status.
int runDemo(platform::Platform& platform);

}  // namespace control
