// Run-length coding of a picture and the palette block that follows it.
#include "picture_file.h"

#include <array>

#include "common/palette_bands.h"

namespace pictures {
namespace {

constexpr int MaxRun = 63;              // the longest run a count byte can hold besides 0
constexpr std::uint8_t RunMark = 0xC0;  // bytes from here up start a run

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
        const tools::Colour c = tools::paletteEntry(i);
        out.push_back(static_cast<std::uint8_t>(c.red << 2));
        out.push_back(static_cast<std::uint8_t>(c.green << 2));
        out.push_back(static_cast<std::uint8_t>(c.blue << 2));
    }
    return out;
}

}  // namespace pictures
