// A 320x240 picture of palette indices and the lettering drawn into it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pictures {

constexpr int Width = 320;
constexpr int Height = 240;
// Rows from here down belong to the text line of the display and stay black.
constexpr int FirstBlankRow = 234;

struct Canvas {
    std::array<std::uint8_t, Width * Height> pixels{};
};

// One line of lettering: a font file, the size in pixels per em, and where it goes. The line
// is centred on `centreX` with its baseline on `baseline`; a line wider than `maxWidth` is set
// smaller until it fits.
struct TextLine {
    std::string fontFile;
    int pixelsPerEm = 0;
    std::string text;
    std::uint8_t colour = 0;
    int centreX = Width / 2;
    int baseline = 0;
    int maxWidth = Width - 16;
    int letterSpacing = 0;  // extra pixels between letters
};

// Sets the line's glyphs with hard edges: a pixel takes the colour when the glyph covers at
// least half of it, so the picture needs no in-between shades. `shadowDx` and `shadowDy` give
// an offset copy in `shadowColour` drawn first (depth = number of copies along the offset).
// Returns false, with a message on stderr, when the font cannot be used.
struct Shadow {
    int dx = 0;
    int dy = 0;
    int depth = 0;
    std::uint8_t colour = 0;
};
[[nodiscard]] bool drawLine(Canvas& canvas, const TextLine& line, Shadow shadow = {});

}  // namespace pictures
