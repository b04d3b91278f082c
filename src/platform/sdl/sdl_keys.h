// What the window's events mean: the host's own keys (Alt+Enter, Alt+S, Pause), a key for the
// BIOS buffer, or a close. Keys that a PC BIOS keeps to itself mean nothing.
#pragma once

#include <cstdint>

union SDL_Event;

namespace platform {

struct HostEvent {
    enum class Kind { None, BiosKey, Close, Pause, Fullscreen, Screenshot };
    Kind kind = Kind::None;
    std::uint16_t biosKey = 0;  // Kind::BiosKey: scan code in the high byte, character in the low
};

HostEvent hostEventOf(const SDL_Event& event);

}  // namespace platform
