// The program's palette by its bands, shared by every tool that writes colours, so the palette
// data file and the palette blocks of the title pictures cannot drift apart.
#pragma once

#include <array>
#include <cstddef>

namespace tools {

struct Colour {
    int red, green, blue;  // DAC levels, 0 to 63
};

// The entries the program loads into the DAC; 232 to 255 are never loaded.
constexpr int LoadedEntries = 232;

// The fixed colours: background, text, stars, title pictures, sun and fixed-colour triangles.
constexpr std::array<Colour, 22> BaseColours = {{
    {0, 0, 0},    {0, 0, 24},   {0, 21, 0},   {0, 21, 21},  {30, 0, 0},   {21, 0, 21},
    {21, 21, 0},  {21, 21, 21}, {21, 21, 21}, {10, 10, 63}, {10, 63, 10}, {10, 63, 63},
    {63, 10, 10}, {63, 10, 63}, {63, 63, 10}, {63, 63, 50}, {63, 0, 0},   {63, 0, 2},
    {63, 13, 2},  {0, 0, 63},   {0, 1, 63},   {35, 35, 35},
}};

// Entry i of the palette; the entries that are never loaded count as black.
constexpr Colour paletteEntry(int i) {
    if (i < 22) {
        return BaseColours[static_cast<std::size_t>(i)];
    }
    if (i < 32) {
        return {0, 34, 27};  // star colours, the brightest teal
    }
    if (i < 96) {
        const int c = 102 - i;  // 70 down to 7: model B's ramp darkens as the index rises
        return {0, 125 * c / 256, 100 * c / 256};
    }
    if (i < 160) {
        return {2, 2, 2};  // every side turned away from the light
    }
    if (i < 224) {
        const int g = 245 * (i - 157) / 256;  // model A and the planets, 2 up to 63
        return {g, g, g};
    }
    if (i < LoadedEntries) {
        return {63, 63, 63};
    }
    return {0, 0, 0};
}

}  // namespace tools
