// Writes the two title pictures into the folder given on the command line: title1.rle (the
// credits screen, its palette block and the zero byte that separates it from the second) and
// title2.rle (the title card and its palette block).
#include <cstdio>
#include <string>

#include "canvas.h"
#include "common/data_file.h"
#include "picture_file.h"

namespace {

using pictures::Canvas;
using pictures::Shadow;
using pictures::TextLine;

// Fonts of Debian's fonts-urw-base35 package.
const std::string FontFolder = "/usr/share/fonts/opentype/urw-base35/";
const std::string Script = FontFolder + "Z003-MediumItalic.otf";
const std::string Gothic = FontFolder + "URWGothic-Demi.otf";

// The only palette entries the pictures use.
constexpr std::uint8_t DarkGreen = 2;
constexpr std::uint8_t DarkRed = 4;
constexpr std::uint8_t BrightGreen = 10;
constexpr std::uint8_t Yellow = 14;
constexpr std::uint8_t Red = 16;

bool drawCredits(Canvas& canvas) {
    return pictures::drawLine(
               canvas, {Script, 40, "The Starwake crew presents", Yellow, 160, 66, 300, 0}) &&
           pictures::drawLine(canvas,
                              {Gothic, 17, "A VOYAGE IN REAL TIME", DarkRed, 160, 150, 240, 2});
}

bool drawTitleCard(Canvas& canvas) {
    return pictures::drawLine(canvas, {Gothic, 70, "STARWAKE", BrightGreen, 160, 64, 304, 1},
                              Shadow{1, 1, 3, DarkGreen}) &&
           pictures::drawLine(canvas,
                              {Script, 30, "a flight past four worlds", Red, 160, 104, 290, 0}) &&
           pictures::drawLine(canvas,
                              {Gothic, 36, "IN REAL TIME 3D", DarkGreen, 160, 152, 300, 1}) &&
           pictures::drawLine(
               canvas, {Script, 26, "with music for the wavetable card", Red, 160, 188, 300, 0}) &&
           pictures::drawLine(canvas,
                              {Script, 26, "any key ends the voyage", Red, 160, 218, 300, 0});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_pictures OUTDIR\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::uint8_t> palette = pictures::paletteBlock();
    Canvas credits;
    Canvas title;
    if (!drawCredits(credits) || !drawTitleCard(title)) {
        return 1;
    }
    std::vector<std::uint8_t> first = pictures::encodePicture(credits);
    std::vector<std::uint8_t> second = pictures::encodePicture(title);
    std::printf("title1.rle: %zu stream bytes\ntitle2.rle: %zu stream bytes\n", first.size(),
                second.size());
    first.insert(first.end(), palette.begin(), palette.end());
    first.push_back(0);  // separates the first picture's block from the second picture
    second.insert(second.end(), palette.begin(), palette.end());
    return tools::writeDataFile(folder + "/title1.rle", first) &&
                   tools::writeDataFile(folder + "/title2.rle", second)
               ? 0
               : 1;
}
