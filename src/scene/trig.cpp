// Table loading, the tangent search and the arctangent.
#include "scene/trig.h"

#include "data/little_endian.h"

namespace scene {

// Both sizes are checked before the first write, so a false return leaves the tables as they were.
bool loadTrigTables(TrigTables& tables, std::span<const std::uint8_t> sineBytes,
                    std::span<const std::uint8_t> tangentBytes) {
    if (sineBytes.size() != 2 * SineEntries || tangentBytes.size() != 2 * TangentEntries) {
        return false;
    }
    for (std::size_t i = 0; i < SineEntries; ++i) {
        tables.sine[i] = static_cast<std::int16_t>(data::readU16(sineBytes, 2 * i));
    }
    for (std::size_t i = 0; i < TangentEntries; ++i) {
        tables.tangent[i] = data::readU16(tangentBytes, 2 * i);
    }
    return true;
}

int tangentIndex(const TrigTables& tables, std::uint32_t n, std::uint32_t d) {
    if (n == 0) {
        return 0;  // no division, so d may be 0 as well
    }
    // Widened first, as n << 15 overflows 32 bits from n = 131072. With n above 0 and n <= d, d
    // cannot be 0.
    const std::uint64_t q = (std::uint64_t{n} << 15) / d;
    // Nine halvings of [0, 255]: the search never probes 255, so a ratio of 1 gives 254.
    int lo = 0;
    int hi = 255;
    int mid = 0;
    // Eight probes leave lo and hi adjacent; the ninth brings mid back to lo when the eighth
    // overshot.
    for (int probe = 0; probe < 9; ++probe) {
        mid = (lo + hi) / 2;
        const std::uint64_t entry = tables.tangent[static_cast<std::size_t>(mid)];
        if (entry == q) {
            return mid;
        }
        if (entry < q) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return mid;
}

Angle arcTan2(const TrigTables& tables, std::int32_t y, std::int32_t x) {
    const std::uint32_t ay = fixed::magnitude32(y);
    const std::uint32_t ax = fixed::magnitude32(x);
    // The smaller magnitude goes on top, which keeps n <= d; steeper vectors are measured back
    // from the quarter turn. So (0, 5) gives 512 - 0 = 512, and (0, 0) gives 0.
    const int alpha = ax >= ay ? tangentIndex(tables, ay, ax) : 512 - tangentIndex(tables, ax, ay);
    int angle = 0;
    if (x >= 0 && y >= 0) {
        angle = alpha;
    } else if (x < 0 && y >= 0) {
        angle = 1024 - alpha;
    } else if (x < 0) {
        angle = 1024 + alpha;
    } else {
        // A slight negative y can give alpha 0; the mask turns 2048 into 0.
        angle = (2048 - alpha) & 2047;
    }
    return static_cast<Angle>(angle);
}

}  // namespace scene
