// The picture the back ends show: the screen's geometry, a shown frame as the display hands it
// over (palette indices and the DAC palette, already decoded) and the palette's widening to 8 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;
constexpr int ScreenPixels = ScreenWidth * ScreenHeight;  // 76800
constexpr int PaletteEntries = 256;

// One frame as the screen shows it. The display owns the bytes for the whole run; a view stays
// valid, and its bytes may change under it as the demo draws and flips on.
struct ShownFrame {
    std::span<const std::uint8_t> pixels;   // ScreenPixels palette indices, rows 0 to 239
    std::span<const std::uint8_t> palette;  // PaletteEntries x red, green, blue; 0 to 63 each
};

// Whatever the screen shows at this moment: the display stand-in answers it from its own
// registers. Back ends ask at every refresh, also while no page is handed over.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual ShownFrame shownFrame() const = 0;
};

// The largest whole scale of 320x240 whose window, with `borderWidth` and `borderHeight` of
// decorations, fits `width` x `height`; at least 1.
constexpr int fittingScale(int width, int height, int borderWidth, int borderHeight) {
    const int across = (width - borderWidth) / ScreenWidth;
    const int down = (height - borderHeight) / ScreenHeight;
    const int scale = across < down ? across : down;
    return scale > 1 ? scale : 1;
}

// A 6-bit DAC level to 8 bits, rounded to nearest: 0 -> 0, 63 -> 255.
constexpr std::uint8_t widenDacLevel(std::uint8_t level) {
    return static_cast<std::uint8_t>((level * 255 + 31) / 63);
}

struct Rgb8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
using Colours = std::array<Rgb8, PaletteEntries>;

// The 256 colours of a 6-bit DAC palette in 8 bits. The DAC keeps 6 bits of every level.
inline Colours widenPalette(std::span<const std::uint8_t> palette) {
    Colours colours{};
    for (std::size_t i = 0; i < colours.size() && 3 * i + 2 < palette.size(); ++i) {
        colours[i] = {widenDacLevel(palette[3 * i] & 0x3F),
                      widenDacLevel(palette[3 * i + 1] & 0x3F),
                      widenDacLevel(palette[3 * i + 2] & 0x3F)};
    }
    return colours;
}

}  // namespace platform
