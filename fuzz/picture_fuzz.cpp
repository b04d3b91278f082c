// The title-picture decoder over any byte stream: it writes page 0 only, and reads nothing
// past the stream (the fuzzer's buffer ends exactly there, so the address sanitizer sees it).
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "display/display.h"

namespace {

constexpr std::uint8_t Untouched = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto display = [] {
        auto made = std::make_unique<display::Display>();
        made->adapter.pixels.fill(Untouched);
        return made;
    }();
    display::decodePicture(*display, {data, size});
    const auto& pixels = display->adapter.pixels;
    if (!std::all_of(pixels.begin() + display::PagePixels, pixels.end(),
                     [](std::uint8_t p) { return p == Untouched; })) {
        std::abort();
    }
    return 0;
}
