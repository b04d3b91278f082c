// The headless back end: no screen and no audio device. Time is virtual unless asked otherwise
// (--realtime, --fps 0), the card's output is made as time moves, and frames and sound go to
// files on request.
#pragma once

#include <memory>

#include "platform/emulated_pc.h"
#include "platform/host_options.h"

namespace platform {

// The machine with the clock and the outputs the options ask for, none of them written yet:
// what an output lacks (ffmpeg) has been said on stderr, and isReady() is false.
std::unique_ptr<EmulatedPc> makeHeadlessPc(const HostOptions& options);

}  // namespace platform
