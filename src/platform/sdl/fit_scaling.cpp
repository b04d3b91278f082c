// The fitted picture's blocks and blended edges, along one axis.
#include "platform/sdl/fit_scaling.h"

#include <cassert>

namespace platform {

void fitSteps(int sourceLength, int length, std::vector<FitStep>& steps) {
    assert(sourceLength > 0 && length >= sourceLength);
    steps.resize(static_cast<std::size_t>(length));
    // Window pixel x covers page pixels [x * S / L, (x + 1) * S / L), in units of 1 / L: it
    // is wider than none of them, so it crosses at most one edge.
    const std::int64_t s = sourceLength;
    const std::int64_t l = length;
    for (std::int64_t x = 0; x < l; ++x) {
        const std::int64_t start = x * s;
        const std::int64_t end = start + s;
        const std::int64_t source = start / l;
        const std::int64_t edge = (source + 1) * l;
        const std::int64_t share =
            end > edge && source + 1 < s ? ((end - edge) * 256 + s / 2) / s : 0;
        steps[static_cast<std::size_t>(x)] = {static_cast<std::uint16_t>(source),
                                              static_cast<std::uint16_t>(share)};
    }
}

}  // namespace platform
