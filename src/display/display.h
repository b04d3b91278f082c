// The display: the VGA stand-in (pages, plane mask, start register, DAC palette), the frame
// pages with the depth buffer, the text overlay and the title-picture decoder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace display {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int SceneRows = 234;                      // rows 0 to 233; 234 to 239 are the text line
constexpr int PagePixels = Width * Height;          // 76800
constexpr int PageBytes = 0x4B00;                   // bytes of one plane of one page
constexpr int PageCount = 3;
constexpr int DepthEntries = Width * SceneRows;     // 74880

// The VGA in its unchained 320x240 mode, held as plain bytes: page n's pixel (x, y) is
// pixels[n * PagePixels + y * Width + x]. Byte offset o of the planar window, plane p, is
// pixels[4 * o + p], so a store to a byte offset with a plane mask sets the selected pixels of
// that 4-pixel group. Drawing code writes pixels directly; both give the same pixels.
struct Adapter {
    alignas(64) std::array<std::uint8_t, PageCount * PagePixels> pixels{};
    std::uint8_t mapMask = 0x0F;             // sequencer map mask: bit p selects plane p
    std::atomic<std::uint8_t> startHigh{0};  // CRTC start address high byte: 0x00, 0x4B, 0x96
    std::array<std::uint8_t, 256 * 3> dac{};  // red, green, blue per entry, 0 to 63
    std::uint8_t dacWriteIndex = 0;          // the DAC write index and the colour component
    std::uint8_t dacComponent = 0;           // (0 red, 1 green, 2 blue) of the next data write
};

// The frame memory: pages, the page being drawn, the depth buffer and the text colour.
struct Display {
    Adapter adapter;
    int drawingPage = 1;                 // 0, 1 or 2
    std::uint8_t textColour = 15;
    std::span<std::uint16_t> depth;      // DepthEntries, from the platform; empty until set up
};

// The DrawingPage as 320x240 bytes, row by row.
inline std::span<std::uint8_t> drawingPixels(Display& display) {
    return std::span<std::uint8_t>(display.adapter.pixels)
        .subspan(static_cast<std::size_t>(display.drawingPage) * PagePixels, PagePixels);
}

}  // namespace display
