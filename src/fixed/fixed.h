// The fixed-point formats of the scene, the renderer and the rasterisers, and the 32-bit two's
// complement arithmetic they wrap in, as 32-bit registers do. Every wrapping operation goes
// through unsigned arithmetic, so a result that wraps is exact and no signed overflow happens
// on the way.
#pragma once

#include <cstdint>

namespace fixed {

// The low 32 bits of v, as a signed value.
constexpr std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

constexpr std::int32_t add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t neg32(std::int32_t a) {
    return sub32(0, a);
}
// The low 32 bits of a * b. They depend on the low 32 bits of each factor only, so a wider
// factor (a table entry, a count of steps) gives what the 32-bit multiply gives. The product is
// taken in 64 unsigned bits, whose low half is the same: g++ lays out the triangle filler's
// set-up differently around a 32-bit multiply, and this form is the one its speed was measured in.
constexpr std::int32_t mul32(std::int64_t a, std::int64_t b) {
    return wrap32(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)));
}

// |v| as an unsigned value, so that the most negative value has one too.
constexpr std::uint32_t magnitude32(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// 16.16 in 32 bits: the rasterisers' positions, slopes, span heights and depths.
using Fix16 = std::int32_t;  // value = raw / 65536
constexpr int Fix16Bits = 16;

// A whole number as 16.16, wrapping in 32 bits.
constexpr Fix16 toFix16(std::int32_t whole) {
    return mul32(whole, std::int32_t{1} << Fix16Bits);
}
// The whole part, rounded towards minus infinity.
constexpr std::int32_t floorFix16(Fix16 value) {
    return value >> Fix16Bits;
}

// The sines and cosines of the trig tables: fractions scaled by 16384 (1.0 = 16384). A product
// with one is brought back to the other factor's scale by a shift that rounds towards minus
// infinity; where the product is formed, at 64 or at 32 bits, changes the result once it
// passes 2^31, so each use names its width.
using Fix14 = std::int32_t;  // value = raw / 16384
constexpr int Fix14Bits = 14;
constexpr Fix14 Fix14One = 1 << Fix14Bits;

// value * factor formed in 64 bits and floored by 14 bits, kept to 32 bits.
constexpr std::int32_t mulFix14At64(std::int32_t value, Fix14 factor) {
    return wrap32((std::int64_t{value} * factor) >> Fix14Bits);
}
// value * factor wrapped to 32 bits, then floored by 14 bits.
constexpr std::int32_t mulFix14At32(std::int32_t value, Fix14 factor) {
    return mul32(value, factor) >> Fix14Bits;
}

}  // namespace fixed
