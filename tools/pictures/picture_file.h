// The stored form of a title picture: the run-length stream and the palette block behind it.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

namespace pictures {

// Run-length stream of the picture in row order: a pixel of colour below 0xC0 alone is one byte;
// a run is 0xC0 + count (1 to 63) and the colour. Runs carry on across row ends.
std::vector<std::uint8_t> encodePicture(const Canvas& canvas);

// 0x0C and the 256 colours of the program's palette as 8-bit red, green, blue.
std::vector<std::uint8_t> paletteBlock();

}  // namespace pictures
