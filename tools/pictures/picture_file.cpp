// Run-length coding of a picture and the palette block that follows it.
#include "picture_file.h"

#include <array>

namespace pictures {
namespace {

constexpr int MaxRun = 63;              // the longest run a count byte can hold besides 0
constexpr std::uint8_t RunMark = 0xC0;  // bytes from here up start a run

struct Colour {
    int red, green, blue;  // DAC levels, 0 to 63
};

constexpr std::array<Colour, 22> BaseColours = {{
    {0, 0, 0},    {0, 0, 24},   {0, 21, 0},   {0, 21, 21},  {30, 0, 0},   {21, 0, 21},
    {21, 21, 0},  {21, 21, 21}, {21, 21, 21}, {10, 10, 63}, {10, 63, 10}, {10, 63, 63},
    {63, 10, 10}, {63, 10, 63}, {63, 63, 10}, {63, 63, 50}, {63, 0, 0},   {63, 0, 2},
    {63, 13, 2},  {0, 0, 63},   {0, 1, 63},   {35, 35, 35},
}};

// The program's palette by its bands; entries the program never loads stay black.
Colour paletteEntry(int i) {
    if (i < 22) {
        return BaseColours[static_cast<std::size_t>(i)];
    }
    if (i < 32) {
        return {0, 34, 27};
    }
    if (i < 96) {
        const int c = 102 - i;
        return {0, 125 * c / 256, 100 * c / 256};
    }
    if (i < 160) {
        return {2, 2, 2};
    }
    if (i < 224) {
        const int g = 245 * (i - 157) / 256;
        return {g, g, g};
    }
    if (i < 232) {
        return {63, 63, 63};
    }
    return {0, 0, 0};
}

}  // namespace

std::vector<std::uint8_t> encodePicture(const Canvas& canvas) {
    std::vector<std::uint8_t> out;
    const auto& pixels = canvas.pixels;
    std::size_t at = 0;
    while (at < pixels.size()) {
        const std::uint8_t colour = pixels[at];
        std::size_t count = 1;
        while (at + count < pixels.size() && count < MaxRun && pixels[at + count] == colour) {
            ++count;
        }
        if (count == 1 && colour < RunMark) {
            out.push_back(colour);
        } else {
            out.push_back(static_cast<std::uint8_t>(RunMark | count));
            out.push_back(colour);
        }
        at += count;
    }
    return out;
}

// 6-bit DAC levels become 8-bit ones by a shift of two, as the paint programs of the time
// stored them: 63 is 252.
std::vector<std::uint8_t> paletteBlock() {
    std::vector<std::uint8_t> out = {0x0C};
    for (int i = 0; i < 256; ++i) {
        const Colour c = paletteEntry(i);
        out.push_back(static_cast<std::uint8_t>(c.red << 2));
        out.push_back(static_cast<std::uint8_t>(c.green << 2));
        out.push_back(static_cast<std::uint8_t>(c.blue << 2));
    }
    return out;
}

}  // namespace pictures
