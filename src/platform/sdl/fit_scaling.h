// The fitted picture: the page scaled to any size, each page pixel one solid block of whole
// window pixels where it can be, and only the window pixels that straddle the edge between
// two page pixels blended, by how much of each they cover.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// One window pixel along a row or a column: its page pixel, and the share (out of 256) of the
// next page pixel in it; 0 inside a block.
struct FitStep {
    std::uint16_t source = 0;
    std::uint16_t nextShare = 0;
};

// The steps of `length` window pixels over `sourceLength` page pixels (length >= sourceLength).
void fitSteps(int sourceLength, int length, std::vector<FitStep>& steps);

// Two colours of 8-bit channels mixed byte by byte, `share` of 256 of `second`.
constexpr std::uint32_t blendColours(std::uint32_t first, std::uint32_t second,
                                     std::uint32_t share) {
    std::uint32_t mixed = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t a = first >> shift & 0xFF;
        const std::uint32_t b = second >> shift & 0xFF;
        mixed |= ((a * (256 - share) + b * share + 128) >> 8) << shift;
    }
    return mixed;
}

}  // namespace platform
