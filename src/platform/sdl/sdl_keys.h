// What the window's events mean: the host's own keys (Alt+Enter, Alt+S, Pause and Alt+P, and
// while paused the moves through the run), a key for the BIOS buffer, or a close. Keys that a
// PC BIOS keeps to itself mean nothing.
#pragma once

#include <cstdint>

#include "platform/devices.h"

union SDL_Event;

namespace platform {

struct HostEvent {
    enum class Kind { None, BiosKey, Close, Pause, Fullscreen, Screenshot, Explore };
    Kind kind = Kind::None;
    std::uint16_t biosKey = 0;  // Kind::BiosKey: scan code in the high byte, character in the low
    HostInput::Move move = HostInput::Move::StepOn;  // Kind::Explore
};

// While the machine is paused the arrows, Page Up and Down, Home and End move through the run
// (the arrows repeat when held); otherwise they are keys like any other.
HostEvent hostEventOf(const SDL_Event& event, bool isPaused);

}  // namespace platform
