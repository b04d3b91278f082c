// The demo's whole state as one block of bytes, for a machine that goes back or on in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/state_source.h"

namespace control {

struct Demo;

// What decides every later frame, sound and card write of a run in the frame loop, as it is
// while a page is being shown: the scene's animated state, the renderer's history (the model
// selection, the light cache and the shade bytes it prepared, which later frames reuse), the
// pages, palette and start register, the card's registers and voice positions, the song
// player, and the frame loop's own counts. Left out is what stays as start-up made it (the
// built-in data, card memory once the banks are in) and what every frame rewrites before it
// reads it: the depth buffer, the renderer's working arrays and per-frame views, and the scene
// area of the two pages not on screen, which are cleared before they are drawn into again
// (a restore clears them too). About 100 KB.
class DemoState final : public platform::StateSource {
public:
    explicit DemoState(Demo& demo) : demo_(demo) {}
    std::size_t stateBytes() const override;
    void saveState(std::span<std::uint8_t> into) override;
    void restoreState(std::span<const std::uint8_t> from) override;

private:
    Demo& demo_;
};

}  // namespace control
