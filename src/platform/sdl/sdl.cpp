/*
 * Builds the windowed machine, creating the screen before handing it over so that a missing
 * display ends in null.
 */
#include "platform/sdl/sdl.h"

#include "platform/clocks.h"
#include "platform/sdl/sdl_screen.h"

namespace platform {

std::unique_ptr<EmulatedPc> openWindowPc(const HostOptions& options, std::string& error) {
    auto clock = std::make_unique<WallClock>();
    // `clock` is empty after the move below, and the audio path still needs the clock.
    const Clock& time = *clock;
    auto machine = std::make_unique<EmulatedPc>(options, std::move(clock));
    auto screen = std::make_unique<SdlScreen>(options);
    if (!screen->create(error)) {
        return nullptr;
    }
    machine->setScreen(std::move(screen));
    // The viewer may pause and go back.
    machine->keepSnapshots();
    machine->setAudioPath(std::make_unique<SdlAudio>(options, time));
    return machine;
}

}  // namespace platform
