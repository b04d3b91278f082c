// The one context of a run: every subsystem's state and the control's own variables.
#pragma once

#include <array>
#include <cstdint>

#include "control/control.h"
#include "control/demo_state.h"
#include "display/display.h"
#include "music/music.h"
#include "render/render.h"
#include "scene/scene.h"

namespace control {

struct Demo {
    scene::Scene scene;
    render::Renderer renderer;
    display::Display display;
    music::Music music;
    // The bank loader's buffer during the music set-up: each read of a bank file lands here
    // before it goes to card memory.
    std::array<std::uint8_t, music::StagingBytes> staging{};

    bool musicEnabled = false;
    std::uint32_t frameCount = 0;
    // The pass the frame loop is in, 1 for the first. It lives here rather than in the loop so
    // that a restored state brings its pass along.
    std::uint32_t pass = 0;
    std::uint32_t startTick = 0;
    std::uint8_t startupMode = 0;
    // The BIOS inter-application area carries the rate to the exit stage. It starts as the end
    // screen's own "00.0", which is what shows when the run ends before a rate is computed.
    std::array<std::uint8_t, 16> communicationArea{'0', '0', '.', '0'};
    EndText endText{};
    // The pass's moments, for the platform's timeline.
    TimelineMarks marks{};
    std::size_t markCount = 0;
    DemoState state{*this};
};

}  // namespace control
