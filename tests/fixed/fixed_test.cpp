// The 32-bit wrapping arithmetic and the fixed-point helpers at the edges of their ranges,
// where a signed shortcut would overflow (the sanitizer build runs these too) or round the
// wrong way.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fixed/fixed.h"

namespace {

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

enum class Op { Add, Sub, Neg, Mul, Wrap, Magnitude };

struct WrapCase {
    Op op;
    std::int64_t a, b;
    std::int32_t expected;
};

constexpr WrapCase WrapCases[] = {
    {Op::Add, Max, 1, Min},
    {Op::Add, Min, -1, Max},
    {Op::Add, -5, 3, -2},
    {Op::Sub, Min, 1, Max},
    {Op::Sub, 0, Min, Min},
    {Op::Neg, Min, 0, Min},
    {Op::Neg, -7, 0, 7},
    {Op::Mul, 0x10000, 0x10000, 0},
    {Op::Mul, Min, -1, Min},
    {Op::Mul, -3, 65536, -196608},
    {Op::Mul, 46341, 46341, -2147479015},  // just past 2^31
    // Only the low 32 bits of a factor count: a count of steps wider than 32 bits gives the
    // 32-bit product.
    {Op::Mul, 3, (std::int64_t{1} << 32) + 5, 15},
    {Op::Mul, -2, std::int64_t{0xFFFFFFFF}, 2},
    {Op::Mul, (std::int64_t{1} << 40) + 3, (std::int64_t{1} << 40) + 5, 15},  // 2^80 in 64 bits
    {Op::Wrap, std::int64_t{0x180000000}, 0, Min},
    {Op::Wrap, -1, 0, -1},
    {Op::Wrap, std::int64_t{Max} + 2, 0, Min + 1},
    {Op::Magnitude, Min, 0, Min},  // 2^31, read back as a signed value
    {Op::Magnitude, -Max, 0, Max},
    {Op::Magnitude, 5, 0, 5},
};

std::int32_t apply(const WrapCase& c) {
    const auto a = static_cast<std::int32_t>(c.a);
    const auto b = static_cast<std::int32_t>(c.b);
    switch (c.op) {
        case Op::Add:
            return fixed::add32(a, b);
        case Op::Sub:
            return fixed::sub32(a, b);
        case Op::Neg:
            return fixed::neg32(a);
        case Op::Mul:
            return fixed::mul32(c.a, c.b);
        case Op::Wrap:
            return fixed::wrap32(c.a);
        case Op::Magnitude:
            return static_cast<std::int32_t>(fixed::magnitude32(a));
    }
    return 0;
}

TEST(FixedPoint, WrappingArithmeticWrapsAtTheEdges) {
    for (const WrapCase& c : WrapCases) {
        SCOPED_TRACE(testing::Message()
                     << "op " << static_cast<int>(c.op) << " on " << c.a << ", " << c.b);
        EXPECT_EQ(apply(c), c.expected);
    }
}

TEST(FixedPoint, Fix16ConversionsWrapAndFloor) {
    EXPECT_EQ(fixed::toFix16(-3), -3 * 65536);
    EXPECT_EQ(fixed::toFix16(0x8000), Min);           // wraps as the 32-bit shift does
    EXPECT_EQ(fixed::toFix16(0x18001), -0x7FFF0000);  // 0x80010000 as a signed value
    struct FloorCase {
        fixed::Fix16 value;
        std::int32_t whole;
    };
    const FloorCase floors[] = {
        {0xFFFF, 0}, {0x10000, 1}, {-1, -1}, {-0x10000, -1}, {-0x10001, -2}, {Min, -32768},
    };
    for (const FloorCase& c : floors) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fixed::floorFix16(c.value), c.whole);
    }
}

// The two widths agree while the product fits 32 bits and part once it does not.
TEST(FixedPoint, TrigProductsFloorAndWrapAtTheirOwnWidth) {
    struct Case {
        std::int32_t value;
        fixed::Fix14 factor;
        std::int32_t at64, at32;
    };
    const Case cases[] = {
        {10000, 50, 30, 30},     // 30.5 floored
        {-10000, 50, -31, -31},  // -30.5 floored towards minus infinity
        {1200, -16384, -1200, -1200},
        {2000000000, 16384, 2000000000, 103424},  // the 32-bit product wraps
        {Min, -16384, Min, 0},                    // 2^31 kept to 32 bits; the 32-bit product is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " * " << c.factor);
        EXPECT_EQ(fixed::mulFix14At64(c.value, c.factor), c.at64);
        EXPECT_EQ(fixed::mulFix14At32(c.value, c.factor), c.at32);
    }
}

}  // namespace
