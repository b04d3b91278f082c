// The display: the VGA stand-in (pages, plane mask, start register, DAC palette), the frame
// pages with the depth buffer, the text overlay and the title-picture decoder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace display {

constexpr int Width = platform::ScreenWidth;
constexpr int Height = platform::ScreenHeight;
constexpr int SceneRows = 234;                      // rows 0 to 233; 234 to 239 are the text line
constexpr int PagePixels = platform::ScreenPixels;  // 76800
constexpr int PageBytes = 0x4B00;                   // bytes of one plane of one page
constexpr int PageCount = 3;
constexpr int DepthEntries = Width * SceneRows;  // 74880

// The VGA in its unchained 320x240 mode, held as plain bytes: page n's pixel (x, y) is
// pixels[n * PagePixels + y * Width + x]. Byte offset o of the planar window, plane p, is
// pixels[4 * o + p], so a store to a byte offset with a plane mask sets the selected pixels of
// that 4-pixel group. Drawing code writes pixels directly; both give the same pixels.
struct Adapter {
    alignas(64) std::array<std::uint8_t, PageCount * PagePixels> pixels{};
    std::uint8_t mapMask = 0x0F;             // sequencer map mask: bit p selects plane p
    std::atomic<std::uint8_t> startHigh{0};  // CRTC start address high byte: 0x00, 0x4B, 0x96
    std::array<std::uint8_t, platform::PaletteEntries * 3> dac{};  // red, green, blue, 0 to 63
    std::uint8_t dacWriteIndex = 0;  // the DAC write index and the colour component
    std::uint8_t dacComponent = 0;   // (0 red, 1 green, 2 blue) of the next data write
};

// What the screen shows now: the page the start register selects, through the DAC.
platform::ShownFrame shownFrame(const Adapter& adapter);

// The adapter's picture as the platform's back ends read it.
class Screen final : public platform::VideoSource {
public:
    explicit Screen(const Adapter& adapter) : adapter_(adapter) {}
    platform::ShownFrame shownFrame() const override { return display::shownFrame(adapter_); }

private:
    const Adapter& adapter_;
};

// The frame memory: pages, the page being drawn, the depth buffer and the text colour.
struct Display {
    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    Adapter adapter;
    Screen screen{adapter};
    int drawingPage = 1;  // 0, 1 or 2
    std::uint8_t textColour = 15;
    std::span<std::uint16_t> depth;  // DepthEntries, from the platform; empty until set up
};

// The DrawingPage as 320x240 bytes, row by row.
inline std::span<std::uint8_t> drawingPixels(Display& display) {
    return std::span<std::uint8_t>(display.adapter.pixels)
        .subspan(static_cast<std::size_t>(display.drawingPage) * PagePixels, PagePixels);
}

// The adapter's operations, with the effect of the register writes they stand for. They are
// for the rare writes (set-up, the text line); drawing code writes pixels directly.
void selectPlanes(Adapter& adapter, std::uint8_t mask);  // sequencer map mask, bits 0 to 3
// A byte store into the planar window: every selected plane gets the value at that offset.
// Offsets past the three pages reach memory that is never shown, so the store is dropped.
void storeByte(Adapter& adapter, std::uint32_t offset, std::uint8_t value);
void setStartHigh(Adapter& adapter, std::uint8_t value);  // CRTC register 0Ch
void setDacWriteIndex(Adapter& adapter, std::uint8_t entry);
// One DAC data write: red, green, blue in turn (6 bits each), then the index moves on.
void writeDacData(Adapter& adapter, std::uint8_t level);
// The page whose start offset the start register holds: 0, 1 or 2.
int shownPage(const Adapter& adapter);

// Start-up: obtains the depth buffer from the platform, sets the 320x240 mode, clears all
// three pages, shows page 0 and draws into page 1. false when the depth buffer cannot be had
// (nothing else is changed then).
[[nodiscard]] bool initDisplay(Display& display, platform::Platform& platform);
// Loads the program's palette (entries 0 to 231) from the built-in data.
void setPalette(Display& display);
// Rows 0 to 233 of the DrawingPage to colour 0, every depth entry to 0xFFFF.
void clearFrame(Display& display);
// Hands the DrawingPage to the display and draws the next frame into the third page.
void showDrawingPage(Display& display, platform::Platform& platform);

// The 4x5 font: 64 glyphs for the characters 32 to 95, five row bytes each, bit p = column p.
constexpr int GlyphCount = 64;
constexpr int GlyphRows = 5;
using FontTable = std::array<std::uint8_t, GlyphCount * GlyphRows>;
// The built-in font; all blank if the data is missing.
const FontTable& builtInFont();
// Draws text (ended by any byte outside 32 to 127) at a byte offset of the planar layout
// counted from the start of the DrawingPage, in the display's textColour on colour 0.
void drawText(Display& display, std::span<const std::uint8_t> text, std::uint32_t offset);

// Decodes a run-length coded title picture into page 0. Stops after 320x240 pixels, or where
// the stream ends, whichever comes first; never writes outside page 0.
void decodePicture(Display& display, std::span<const std::uint8_t> picture);

}  // namespace display
