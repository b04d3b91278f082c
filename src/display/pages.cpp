// The three frame pages, the depth buffer and the palette: set-up, per-frame clear, page flip.
#include <algorithm>
#include <cstring>

#include "data/embedded.h"
#include "display/display.h"

namespace display {
namespace {

constexpr int PaletteEntries = 232;  // entries 232 to 255 keep what the mode set left

}  // namespace

bool initDisplay(Display& display, platform::Platform& platform) {
    const std::span<std::uint16_t> depth = platform.allocateDepthBuffer(DepthEntries);
    if (depth.size() < static_cast<std::size_t>(DepthEntries)) {
        return false;
    }
    display.depth = depth.first(DepthEntries);
    // BIOS mode 13h, then unchained to 320x240.
    platform.setVideoMode(platform::GraphicsMode);
    Adapter& adapter = display.adapter;
    setStartHigh(adapter, 0x00);
    selectPlanes(adapter, 0x0F);
    display.drawingPage = 1;
    std::fill(adapter.pixels.begin(), adapter.pixels.end(), std::uint8_t{0});
    platform.attachVideo(display.screen);
    return true;
}

void setPalette(Display& display) {
    // There is no retrace to wait for: the stand-in's DAC changes between two presents.
    const std::span<const std::uint8_t> levels = data::embeddedFile("palette.bin");
    setDacWriteIndex(display.adapter, 0);
    const std::size_t count = std::min<std::size_t>(levels.size(), PaletteEntries * 3);
    for (std::size_t i = 0; i < count; ++i) {
        writeDacData(display.adapter, levels[i]);
    }
}

void clearFrame(Display& display) {
    const std::span<std::uint8_t> page = drawingPixels(display);
    std::memset(page.data(), 0, static_cast<std::size_t>(SceneRows) * Width);
    std::fill(display.depth.begin(), display.depth.end(), std::uint16_t{0xFFFF});
}

void showDrawingPage(Display& display, platform::Platform& platform) {
    // Shown pages cycle 0, 1, 2; the DrawingPage is always the one after the shown page, so
    // the page on screen and the one just handed over are never drawn into.
    const int next = (shownPage(display.adapter) + 1) % PageCount;
    setStartHigh(display.adapter, static_cast<std::uint8_t>(next * (PageBytes >> 8)));
    display.drawingPage = (next + 1) % PageCount;
    platform.pageShown(shownFrame(display.adapter));
}

}  // namespace display
