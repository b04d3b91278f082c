// The trig tables as loaded, the tangent search, the arctangent and the plane rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "data/embedded.h"
#include "scene/trig.h"

namespace {

using scene::TrigTables;

const TrigTables& builtInTables() {
    static const TrigTables tables = [] {
        TrigTables t;
        EXPECT_TRUE(scene::loadTrigTables(t, data::embeddedFile("sine.bin"),
                                          data::embeddedFile("tangent.bin")));
        return t;
    }();
    return tables;
}

// The rule the search must agree with: the largest index up to 254 whose entry is <= q.
int largestIndexNotAbove(const TrigTables& tables, std::uint32_t q) {
    int best = 0;
    for (int i = 0; i <= 254; ++i) {
        if (tables.tangent[static_cast<std::size_t>(i)] <= q) {
            best = i;
        }
    }
    return best;
}

TEST(Trig, LoadRejectsWrongSizes) {
    TrigTables t;
    const std::uint8_t bytes[16]{};
    EXPECT_FALSE(scene::loadTrigTables(t, bytes, data::embeddedFile("tangent.bin")));
    EXPECT_FALSE(scene::loadTrigTables(t, data::embeddedFile("sine.bin"), bytes));
}

TEST(Trig, TangentIndexIsLargestEntryNotAboveQuotientForEveryQ) {
    const TrigTables& t = builtInTables();
    // With d = 32768 the quotient q is n itself, so this walks every q from 0 to 32768.
    for (std::uint32_t q = 0; q <= 32768; ++q) {
        SCOPED_TRACE(testing::Message() << "q = " << q);
        ASSERT_EQ(scene::tangentIndex(t, q, 32768), largestIndexNotAbove(t, q));
    }
}

TEST(Trig, TangentIndexEdges) {
    const TrigTables& t = builtInTables();
    EXPECT_EQ(scene::tangentIndex(t, 0, 0), 0);  // no division when n is 0
    EXPECT_EQ(scene::tangentIndex(t, 7, 7), 254);
    EXPECT_EQ(scene::tangentIndex(t, 0xFFFFFFFFu, 0xFFFFFFFFu), 254);
    EXPECT_EQ(scene::tangentIndex(t, 32568, 32768), 254);  // the last entry itself
    EXPECT_EQ(scene::tangentIndex(t, 14645, 32768), 137);  // a stored exception, hit exactly
}

struct AngleCase {
    std::int32_t y, x;
    int expected;
};
constexpr AngleCase ArcTanCases[] = {
    {0, 0, 0},      {1, 0, 512},   {0, -1, 1024}, {-1, 0, 1536},   {1, 1, 254}, {1, -1, 770},
    {-1, -1, 1278}, {-1, 1, 1794}, {0, 5, 0},     {-5, 100000, 0},  // alpha 0 below the axis gives
                                                                    // 0, not 2048
};

TEST(Trig, ArcTan2Cases) {
    const TrigTables& t = builtInTables();
    for (const AngleCase& c : ArcTanCases) {
        SCOPED_TRACE(testing::Message() << "y = " << c.y << ", x = " << c.x);
        EXPECT_EQ(scene::arcTan2(t, c.y, c.x), c.expected & 2047);
    }
}

TEST(Trig, ArcTan2IsWithinTwoUnitsAllRound) {
    const TrigTables& t = builtInTables();
    for (int step = 0; step < 4096; ++step) {
        const double exact = step * 0.5;  // half-unit steps over a whole turn
        const double radians = exact * 2.0 * std::numbers::pi / 2048.0;
        for (const double length : {1000.0, 3.0e6, 2.0e9}) {
            const auto y = static_cast<std::int32_t>(std::lround(length * std::sin(radians)));
            const auto x = static_cast<std::int32_t>(std::lround(length * std::cos(radians)));
            const int got = scene::arcTan2(t, y, x);
            ASSERT_GE(got, 0);
            ASSERT_LE(got, 2047);
            double diff = std::fabs(got - exact);
            diff = std::min(diff, 2048.0 - diff);
            ASSERT_LE(diff, 2.5) << "y = " << y << ", x = " << x;  // 2 units plus the rounding
        }
    }
}

TEST(Trig, ExtremeInputsHaveMagnitudes) {
    const TrigTables& t = builtInTables();
    EXPECT_EQ(scene::arcTan2(t, INT32_MIN, 0), 1536);
    EXPECT_EQ(scene::arcTan2(t, 0, INT32_MIN), 1024);
    EXPECT_EQ(scene::arcTan2(t, INT32_MIN, INT32_MIN), 1024 + 254);
}

TEST(Trig, LookupsMaskTheAngle) {
    const TrigTables& t = builtInTables();
    EXPECT_EQ(scene::sine(t, -1), -50);        // entry 2047
    EXPECT_EQ(scene::cosine(t, 2047), 16384);  // entry 2559
    EXPECT_EQ(scene::sine(t, 512), 16384);
    EXPECT_EQ(scene::sine(t, 2048 + 814), 9840);  // a stored exception, reached after a wrap
    EXPECT_EQ(scene::cosine(t, -512), 0);
}

TEST(Trig, Rotate2DFloorsEachProductBeforeTheSum) {
    // sine(1) is 50: 10000 * 50 / 16384 = 30.5, floored to 30 positive but to -31 negative.
    const scene::Rotated r = scene::rotate2D(0, -10000, 50, 16384);
    EXPECT_EQ(r.first, 31);
    EXPECT_EQ(r.second, -10000);
    // 64-bit products: a quarter turn of a large vector keeps its length.
    const scene::Rotated big = scene::rotate2D(2000000000, 0, 16384, 0);
    EXPECT_EQ(big.first, 0);
    EXPECT_EQ(big.second, 2000000000);
}

}  // namespace
