// The text overlay: the 4x5 font drawn into the planar layout.
#include <algorithm>

#include "data/embedded.h"
#include "display/display.h"

namespace display {
namespace {

FontTable loadFont() {
    FontTable font{};
    const std::span<const std::uint8_t> bytes = data::embeddedFile("font.bin");
    std::copy_n(bytes.begin(), std::min(bytes.size(), font.size()), font.begin());
    return font;
}

constexpr std::uint8_t NoGlyph[GlyphRows] = {};

}  // namespace

const FontTable& builtInFont() {
    static const FontTable Font = loadFont();
    return Font;
}

void drawText(Display& display, std::span<const std::uint8_t> text, std::uint32_t offset) {
    const FontTable& font = builtInFont();
    std::uint8_t* pixels = display.adapter.pixels.data();
    const std::uint8_t colour = display.textColour;
    // Byte offset o, plane p is pixel 4*o + p of the pages; a cell is one byte offset wide.
    std::uint32_t at = static_cast<std::uint32_t>(display.drawingPage) * PageBytes + offset;
    constexpr std::uint32_t WindowBytes = PageCount * PageBytes;
    for (const std::uint8_t c : text) {
        if (c < 32 || c > 127) {
            break;
        }
        // The table holds 32 to 95; the rest of the accepted range draws as a blank cell.
        const std::uint8_t* glyph =
            c < 96 ? &font[static_cast<std::size_t>(c - 32) * GlyphRows] : NoGlyph;
        for (int row = 0; row < GlyphRows; ++row) {
            const std::uint32_t byte = at + static_cast<std::uint32_t>(row) * (Width / 4);
            if (byte >= WindowBytes) {
                break;
            }
            std::uint8_t* cell = pixels + 4 * static_cast<std::size_t>(byte);
            for (int plane = 0; plane < 4; ++plane) {
                cell[plane] = ((glyph[row] >> plane) & 1) ? colour : 0;
            }
        }
        ++at;
    }
}

}  // namespace display
