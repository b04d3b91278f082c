// Fixed-point trigonometry: the built-in sine and tangent tables and the lookups, arctangent
// and plane rotation that all motion and every rotation of the renderer are built on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fixed/fixed.h"

namespace scene {

using Angle = std::int16_t;  // 2048 units a turn, 16-bit wrap, masked to 11 bits for lookups

inline Angle addAngle(Angle a, int b) {
    return static_cast<Angle>(static_cast<std::uint16_t>(a + b));
}

constexpr int SineEntries = 2560;    // a full turn plus a quarter, so cosines need no wrap
constexpr int TangentEntries = 256;  // the first octant, 0 to 255 units

// The two tables, read once from the built-in data and constant afterwards. Sines are
// fixed::Fix14 values stored in 16 bits.
struct TrigTables {
    std::array<std::int16_t, SineEntries> sine{};
    std::array<std::uint16_t, TangentEntries> tangent{};
};

// Reads both tables from their little-endian bytes; false when a size is wrong.
[[nodiscard]] bool loadTrigTables(TrigTables& tables, std::span<const std::uint8_t> sineBytes,
                                  std::span<const std::uint8_t> tangentBytes);

inline std::int16_t sine(const TrigTables& tables, int angle) {
    return tables.sine[static_cast<std::size_t>(angle & 2047)];
}
inline std::int16_t cosine(const TrigTables& tables, int angle) {
    return tables.sine[static_cast<std::size_t>((angle & 2047) + 512)];
}

// The first-octant angle (0 to 254) of n / d, n <= d: the largest index not above 254 whose
// tangent entry does not exceed n * 32768 / d.
int tangentIndex(const TrigTables& tables, std::uint32_t n, std::uint32_t d);

// The angle (0 to 2047) of the vector (x, y), within 2 units of the exact one.
Angle arcTan2(const TrigTables& tables, std::int32_t y, std::int32_t x);

struct Rotated {
    std::int32_t first;
    std::int32_t second;
};
// Turns (a, b) by the angle whose sine and cosine are sn and cs, from the a axis toward the b
// axis: (a*cs - b*sn, a*sn + b*cs), each 64-bit product floored by 14 bits on its own and the
// sums kept to 32 bits.
inline Rotated rotate2D(std::int32_t a, std::int32_t b, fixed::Fix14 sn, fixed::Fix14 cs) {
    using fixed::mulFix14At64;
    return {fixed::sub32(mulFix14At64(a, cs), mulFix14At64(b, sn)),
            fixed::add32(mulFix14At64(a, sn), mulFix14At64(b, cs))};
}

}  // namespace scene
