// The window back end: the display in a scaled window, the keyboard, and the sound card's
// output through the audio device, on the wall clock. The only code that includes SDL.
#pragma once

#include <memory>
#include <string>

#include "platform/emulated_pc.h"
#include "platform/host_options.h"
#include "platform/sdl/sdl_audio.h"

namespace platform {

// The machine in a window. The window is made at once (hidden until the mode set) so that a
// missing display is found before the demo starts: null with the reason in `error` when
// there is none.
std::unique_ptr<EmulatedPc> openWindowPc(const HostOptions& options, std::string& error);

}  // namespace platform
