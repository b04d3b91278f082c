// The title-picture decoder: PCX-style run-length items straight into page 0.
#include <algorithm>

#include "display/display.h"

namespace display {

void decodePicture(Display& display, std::span<const std::uint8_t> picture) {
    // Page 0's pixel n is byte n / 4, plane n mod 4 of the window, which is pixels[n].
    std::uint8_t* page = display.adapter.pixels.data();
    constexpr auto Pixels = static_cast<std::size_t>(PagePixels);
    std::size_t pixel = 0;
    std::size_t read = 0;
    while (pixel < Pixels && read < picture.size()) {
        const std::uint8_t item = picture[read++];
        if (item < 0xC0) {
            page[pixel++] = item;
            continue;
        }
        if (read == picture.size()) {
            break;  // a run without its colour byte: the stream was cut short
        }
        const std::uint8_t colour = picture[read++];
        const std::size_t count = (item & 0x3F) == 0 ? 256 : (item & 0x3F);
        const std::size_t run = std::min(count, Pixels - pixel);
        std::fill_n(page + pixel, run, colour);
        pixel += run;
    }
}

}  // namespace display
