// Writes data/font.bin: the 4x5 text font, 64 glyphs for the characters 32 to 95, five row
// bytes each from top to bottom; bit p of a row is column p of the character's cell.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/data_file.h"

namespace {

using Glyph = std::array<std::uint8_t, 5>;

// In character order from the blank to the underscore. '#' has no glyph; the underscore fills
// its whole cell.
constexpr std::array<Glyph, 64> Glyphs = {{
    {0, 0, 0, 0, 0}, {2, 2, 2, 0, 2}, {5, 0, 0, 0, 0}, {0, 0, 0, 0, 0},       //   ! " #
    {7, 3, 7, 6, 7}, {5, 4, 2, 1, 5}, {7, 1, 7, 7, 7}, {2, 0, 0, 0, 0},       // $ % & '
    {4, 2, 2, 2, 4}, {2, 4, 4, 4, 2}, {5, 2, 7, 2, 5}, {2, 2, 7, 2, 2},       // ( ) * +
    {0, 0, 0, 2, 1}, {0, 0, 7, 0, 0}, {0, 0, 0, 0, 2}, {4, 4, 2, 1, 1},       // , - . /
    {7, 5, 5, 5, 7}, {2, 3, 2, 2, 2}, {7, 4, 7, 1, 7}, {7, 4, 7, 4, 7},       // 0 1 2 3
    {5, 5, 7, 4, 4}, {7, 1, 7, 4, 7}, {7, 1, 7, 5, 7}, {7, 4, 6, 2, 2},       // 4 5 6 7
    {7, 5, 7, 5, 7}, {7, 5, 7, 4, 7}, {0, 2, 0, 2, 0}, {0, 2, 0, 2, 1},       // 8 9 : ;
    {4, 2, 1, 2, 4}, {0, 7, 0, 7, 0}, {1, 2, 4, 2, 1}, {7, 4, 2, 0, 2},       // < = > ?
    {7, 5, 5, 1, 7}, {7, 5, 7, 5, 5}, {3, 5, 3, 5, 3}, {7, 5, 1, 5, 7},       // @ A B C
    {3, 5, 5, 5, 3}, {7, 1, 7, 1, 7}, {7, 1, 7, 1, 1}, {7, 1, 5, 5, 7},       // D E F G
    {5, 5, 7, 5, 5}, {2, 2, 2, 2, 2}, {4, 4, 4, 5, 7}, {5, 3, 3, 5, 5},       // H I J K
    {1, 1, 1, 1, 7}, {5, 7, 5, 5, 5}, {7, 5, 5, 5, 5}, {7, 5, 5, 5, 7},       // L M N O
    {7, 5, 7, 1, 1}, {7, 5, 5, 7, 4}, {7, 5, 5, 3, 5}, {7, 1, 7, 4, 7},       // P Q R S
    {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 7, 2}, {5, 5, 5, 7, 5},       // T U V W
    {5, 7, 2, 7, 5}, {5, 7, 2, 2, 2}, {7, 4, 2, 1, 7}, {7, 1, 1, 1, 7},       // X Y Z [
    {1, 2, 2, 2, 4}, {7, 4, 4, 4, 7}, {2, 5, 0, 0, 0}, {15, 15, 15, 15, 15},  // \ ] ^ _
}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_font OUTDIR\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/font.bin";
    std::vector<std::uint8_t> bytes;
    for (const Glyph& glyph : Glyphs) {
        bytes.insert(bytes.end(), glyph.begin(), glyph.end());
    }
    return tools::writeDataFile(path, bytes) ? 0 : 1;
}
