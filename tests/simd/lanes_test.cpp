// The lane helpers that have two forms: the one this processor uses and the portable one must
// both give, lane by lane, what the one-value arithmetic gives. On x86-64 this is the only test
// of the portable forms short of running another processor's build.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <tuple>

#include "simd/lanes.h"

namespace {

// Runs each helper's selected and portable form on the same pseudo-random lanes and compares both
// with plain scalar arithmetic. Helpers that map whole vectors to a vector go through checkForms,
// which draws the inputs, calls both forms and reports the first failure of each. Helpers that
// take or return scalars have loops of their own. The generators have fixed seeds, so a failure
// comes back with the same inputs on the next run.
template <class Lanes>
using LaneOf = std::remove_cvref_t<decltype(Lanes{}[0])>;

// Derived from sizes, so it holds for vectors that are nothing but their lanes: Int16x8 is 16
// bytes / 2 = 8.
template <class Lanes>
constexpr int LaneCount = sizeof(Lanes) / sizeof(LaneOf<Lanes>);

// Random lanes, one in four of them an edge value of the lane type or a small number.
template <class Lanes>
Lanes randomLanes(std::mt19937& random) {
    using Lane = LaneOf<Lanes>;
    using Limits = std::numeric_limits<Lane>;
    // Full-range 32-bit values would almost never hit 0, 1 or the limits, so these are drawn on
    // purpose: a given entry turns up in about one lane in 40. In unsigned lanes the casts of -2
    // and -1 wrap to max - 1 and max, so some entries repeat.
    const Lane edges[] = {Limits::min(),
                          static_cast<Lane>(Limits::min() + 1),
                          static_cast<Lane>(-2),
                          static_cast<Lane>(-1),
                          0,
                          1,
                          2,
                          3,
                          static_cast<Lane>(Limits::max() - 1),
                          Limits::max()};
    Lanes lanes;
    for (int i = 0; i < LaneCount<Lanes>; ++i) {
        lanes[i] =
            random() % 4 == 0 ? edges[random() % std::size(edges)] : static_cast<Lane>(random());
    }
    return lanes;
}

template <class Lanes>
std::string text(Lanes lanes) {
    std::ostringstream out;
    for (int i = 0; i < LaneCount<Lanes>; ++i) {
        // The unary plus promotes 8-bit lanes to int; without it they would print as characters.
        out << (i == 0 ? "(" : ", ") << +lanes[i];
    }
    return out.str() + ")";
}

template <class Lanes>
bool isSame(Lanes a, Lanes b) {
    // Gives one answer for the whole vector. An integer lane has a single byte pattern for each
    // value, so equal bytes mean equal lanes.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr int Samples = 20000;

// For `Samples` random inputs of the types In..., both forms of a helper against `expected`,
// which computes the result lane by lane; reports the first input each form gets wrong.
template <class Out, class... In, class Selected, class Portable, class Expected>
void checkForms(Selected selected, Portable portable, Expected expected) {
    std::mt19937 random(1);
    int wrong[2] = {0, 0};
    for (int n = 0; n < Samples; ++n) {
        // The braces fix the order of the draws from left to right; in a call's parentheses the
        // order would be up to the compiler, and the inputs could differ between builds.
        const std::tuple<In...> in{randomLanes<In>(random)...};
        const Out want = std::apply(expected, in);
        const Out got[2] = {std::apply(selected, in), std::apply(portable, in)};
        for (int form = 0; form < 2; ++form) {
            // The count goes up only on a mismatch, and its old value is tested, so a form that
            // fails on every input is still reported once.
            if (!isSame(got[form], want) && wrong[form]++ == 0) {
                std::string inputs;
                std::apply([&](auto... lanes) { ((inputs += text(lanes) + " "), ...); }, in);
                ADD_FAILURE() << (form == 0 ? "selected" : "portable") << " form of " << inputs
                              << "gives " << text(got[form]) << ", expected " << text(want);
            }
        }
    }
}

using simd::Int16x8;
using simd::Int32x4;
using simd::Int8x16;
using simd::UInt16x8;
using simd::UInt8x16;

TEST(Lanes, DivisionTruncatesTowardsZeroAndDividesByOneBelowOne) {
    // The first type is the result and the rest are the helper's inputs; the three callables'
    // types are deduced.
    checkForms<Int32x4, Int32x4, Int32x4>(
        [](Int32x4 a, Int32x4 den) { return simd::divideTruncating4(a, den); },
        [](Int32x4 a, Int32x4 den) { return simd::portable::divideTruncating4(a, den); },
        [](Int32x4 a, Int32x4 den) {
            Int32x4 quotient;
            for (int i = 0; i < 4; ++i) {
                // Taking a itself for a divisor below 1 keeps out division by zero and also the
                // least value / -1, whose quotient does not fit 32 bits. Otherwise C++ truncates:
                // -7 / 2 is -3.
                quotient[i] = den[i] < 1 ? a[i] : a[i] / den[i];
            }
            return quotient;
        });
}

TEST(Lanes, PairProductsAreSummedInto32BitsWrappingOnlyForFourTimesTheLeast) {
    checkForms<Int32x4, Int16x8, Int16x8>(
        [](Int16x8 a, Int16x8 b) { return simd::multiplyAddPairs(a, b); },
        [](Int16x8 a, Int16x8 b) { return simd::portable::multiplyAddPairs(a, b); },
        [](Int16x8 a, Int16x8 b) {
            Int32x4 sums;
            for (int k = 0; k < 4; ++k) {
                // Summed in 64 bits because one case overflows 32: with all four lanes at -32768
                // the sum is 2 * 2^30 = 2147483648, which the cast below wraps to -2147483648.
                const std::int64_t sum =
                    std::int64_t{a[2 * k]} * b[2 * k] + std::int64_t{a[2 * k + 1]} * b[2 * k + 1];
                sums[k] = static_cast<std::int32_t>(sum);
            }
            return sums;
        });
}

TEST(Lanes, WideningKeepsTheSignOfSignedBytesAndPadsUnsignedOnes) {
    // The byte type picks the wide type, and the assignment converts by value: byte 0x80 becomes
    // 0xFF80 (-128) when signed and 0x0080 (128) when unsigned. A first of 0 takes the low half, 8
    // the high half.
    const auto widened = [](auto bytes, int first) {
        using Wide =
            std::conditional_t<std::is_same_v<decltype(bytes), Int8x16>, Int16x8, UInt16x8>;
        Wide wide;
        for (int i = 0; i < 8; ++i) {
            wide[i] = bytes[first + i];
        }
        return wide;
    };
    checkForms<Int16x8, Int8x16>([](Int8x16 v) { return simd::widenLow(v); },
                                 [](Int8x16 v) { return simd::portable::widenLow(v); },
                                 [&](Int8x16 v) { return widened(v, 0); });
    checkForms<Int16x8, Int8x16>([](Int8x16 v) { return simd::widenHigh(v); },
                                 [](Int8x16 v) { return simd::portable::widenHigh(v); },
                                 [&](Int8x16 v) { return widened(v, 8); });
    checkForms<UInt16x8, UInt8x16>([](UInt8x16 v) { return simd::widenLow(v); },
                                   [](UInt8x16 v) { return simd::portable::widenLow(v); },
                                   [&](UInt8x16 v) { return widened(v, 0); });
    checkForms<UInt16x8, UInt8x16>([](UInt8x16 v) { return simd::widenHigh(v); },
                                   [](UInt8x16 v) { return simd::portable::widenHigh(v); },
                                   [&](UInt8x16 v) { return widened(v, 8); });
}

TEST(Lanes, HighBytesComeFromTheLowLanesFirst) {
    checkForms<UInt8x16, UInt16x8, UInt16x8>(
        [](UInt16x8 low, UInt16x8 high) { return simd::highBytes(low, high); },
        [](UInt16x8 low, UInt16x8 high) { return simd::portable::highBytes(low, high); },
        [](UInt16x8 low, UInt16x8 high) {
            UInt8x16 bytes;
            for (int i = 0; i < 8; ++i) {
                // A low lane of 0x1234 puts 0x12 in byte i; the high vector's lanes fill bytes 8
                // to 15.
                bytes[i] = static_cast<std::uint8_t>(low[i] >> 8);
                bytes[8 + i] = static_cast<std::uint8_t>(high[i] >> 8);
            }
            return bytes;
        });
}

TEST(Lanes, ScalarsGoIntoAndComeOutOfTheirLanes) {
    std::mt19937 random(4);
    for (int n = 0; n < Samples; ++n) {
        const Int32x4 v = randomLanes<Int32x4>(random);
        EXPECT_TRUE(isSame(simd::fourLanes(v[0], v[1], v[2], v[3]), v)) << text(v);
        EXPECT_TRUE(isSame(simd::portable::fourLanes(v[0], v[1], v[2], v[3]), v)) << text(v);
        // The lane number is a template argument and must be a constant, so the lanes are read out
        // one by one here and only compared in a loop.
        const std::int32_t selected[] = {simd::lane<0>(v), simd::lane<1>(v), simd::lane<2>(v),
                                         simd::lane<3>(v)};
        const std::int32_t portable[] = {simd::portable::lane<0>(v), simd::portable::lane<1>(v),
                                         simd::portable::lane<2>(v), simd::portable::lane<3>(v)};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(selected[i], v[i]) << text(v) << " lane " << i;
            ASSERT_EQ(portable[i], v[i]) << text(v) << " lane " << i;
        }
        const Int16x8 h = randomLanes<Int16x8>(random);
        // The four scalars belong in lanes 0, 2, 4 and 6, and the odd lanes must be zero, as
        // isSame compares all eight.
        const Int16x8 even = {h[0], 0, h[1], 0, h[2], 0, h[3], 0};
        EXPECT_TRUE(isSame(simd::fourEvenLanes(h[0], h[1], h[2], h[3]), even)) << text(h);
        EXPECT_TRUE(isSame(simd::portable::fourEvenLanes(h[0], h[1], h[2], h[3]), even)) << text(h);
        // EXPECT_TRUE lets the loop run on, so this ends the test after the first failing round
        // instead of repeating the message thousands of times.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(Lanes, TopBitsAreOnePerByteInLaneOrder) {
    std::mt19937 random(3);
    for (int n = 0; n < Samples; ++n) {
        const Int8x16 v = randomLanes<Int8x16>(random);
        std::int8_t bytes[16];
        std::memcpy(bytes, &v, sizeof bytes);
        unsigned expected = 0;
        for (int i = 0; i < 16; ++i) {
            // Byte i sets bit i: if only bytes 0 and 15 are negative, the mask is 0x8001. The
            // whole unsigned is compared, so bits 16 and up must be zero.
            expected |= (bytes[i] < 0 ? 1u : 0u) << i;
        }
        ASSERT_EQ(simd::topBits(v), expected) << text(v);
        ASSERT_EQ(simd::portable::topBits(v), expected) << text(v);
    }
}

}  // namespace
