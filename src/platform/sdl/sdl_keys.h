// What the window's events mean: the host's own keys (Alt+Enter, Alt+S, Alt+F, Pause and Alt+P, and
// while paused the moves through the run), a key for the BIOS buffer, or a close. Keys that a
// PC BIOS keeps to itself mean nothing.
#pragma once

#include <cstdint>

#include "platform/devices.h"

union SDL_Event;

namespace platform {

struct HostEvent {
    enum class Kind {
        None,
        BiosKey,
        Close,
        Pause,
        Fullscreen,
        Screenshot,
        Explore,
        View,       // Alt+1 to Alt+8: `number` names the view
        ViewStep,   // Alt+Up and Alt+Down: `number` is +1 or -1 (10 with Shift)
        MuteVoice,  // Alt+M: the voice panel's voice in or out of the sound
        SoloVoice,  // Alt+O: that voice alone, or every voice again
        Fit,        // Alt+F: whole numbers or fit
    };
    Kind kind = Kind::None;
    std::uint16_t biosKey = 0;  // Kind::BiosKey: scan code in the high byte, character in the low
    HostInput::Move move = HostInput::Move::StepOn;  // Kind::Explore
    int number = 0;                                  // Kind::View, Kind::ViewStep
};

// While the machine is paused the arrows, Page Up and Down, Home and End move through the run
// (the arrows repeat when held); otherwise they are keys like any other. [ and ] halve and
// double the speed, playing or paused.
HostEvent hostEventOf(const SDL_Event& event, bool isPaused);

}  // namespace platform
