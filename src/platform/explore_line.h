// The line a paused run shows over the top of the picture: where the run stands (pass, frame,
// time, the song's bar and beat, the speed) and a thin timeline of the pass with its moments.
// The host draws it into what it presents, never into the demo's pages or captures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// Where the run stands.
struct ExplorePosition {
    std::uint32_t pass = 0;         // 1 for the first
    std::uint32_t frameInPass = 0;  // 1 for its first frame
    int speedLog2 = 0;              // the speed is 2 to this power: -3 (1/8x) to 2 (4x)
};

// "PASS 2  FRAME 1990/3900  0:47.88  BAR 24:4  CLIMAX  1/2X", in the characters of the
// built-in font (32 to 95); zero-terminated.
using ExploreText = std::array<char, 96>;
ExploreText exploreText(const Timeline& timeline, const ExplorePosition& position);

// The line as 0xAARRGGBB pixels, 320 wide and this many rows, to be laid over the picture's
// top rows (alpha 255 covers, 0 leaves the picture).
constexpr int ExploreLineRows = 14;
using ExploreLinePixels = std::array<std::uint32_t, ScreenWidth * ExploreLineRows>;
// `font` is the built-in 4x5 font (glyphs of characters 32 to 95, five row bytes each).
void drawExploreLine(ExploreLinePixels& pixels, const Timeline& timeline,
                     const ExplorePosition& position, std::span<const std::uint8_t> font);

// `over` laid on the opaque colour `under`, both 0xAARRGGBB.
constexpr std::uint32_t blendOver(std::uint32_t under, std::uint32_t over) {
    const std::uint32_t alpha = over >> 24;
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t a = (over >> shift) & 0xFF;
        const std::uint32_t b = (under >> shift) & 0xFF;
        out |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace platform
