// The built-in sine and tangent tables against the rounding rule they are made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <span>

#include "data/embedded.h"

namespace {

// Recomputes the sine and tangent tables in double precision and compares them with the stored
// little-endian 16-bit values that entry16 decodes. Sine is signed and scaled by 16384, with 2048
// steps to a turn; tangent is unsigned and scaled by 32768 over the first eighth of a turn.
// Entries stored one unit away from the rounded value are named in the tests, so a regenerated
// table must reproduce them too.
int entry16(std::span<const std::uint8_t> bytes, std::size_t i, bool isSigned) {
    const int raw = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    return isSigned && raw >= 0x8000 ? raw - 0x10000 : raw;
}

TEST(TrigData, SineFollowsTheRuleExceptTheStoredEntries) {
    const std::span<const std::uint8_t> sine = data::embeddedFile("sine.bin");
    ASSERT_EQ(sine.size(), 2560u * 2);
    const std::map<int, int> exceptions = {
        {814, 9840},    {969, 2751},   {1010, 703},   {1174, -7277}, {1175, -7322}, {1308, -12536},
        {1764, -12536}, {1838, -9840}, {1993, -2751}, {2029, -954},  {2034, -703},
    };
    for (int i = 0; i < 2560; ++i) {
        SCOPED_TRACE(i);
        const double exact = 16384.0 * std::sin(2.0 * std::numbers::pi * i / 2048.0);
        const int stored = entry16(sine, static_cast<std::size_t>(i), true);
        // Indices 2048 to 2559 reduce to 0 to 511, where no exception is listed, so the repeated
        // quarter must follow the rule exactly.
        const auto e = exceptions.find(i % 2048);
        if (e != exceptions.end()) {
            ASSERT_EQ(stored, e->second);
            ASSERT_EQ(std::abs(stored - std::lround(exact)), 1);
        } else {
            ASSERT_EQ(stored, std::lround(exact));
        }
    }
    // The quarter turn past the end repeats the start, so cosines read without a wrap.
    for (std::size_t i = 2048; i < 2560; ++i) {
        ASSERT_EQ(entry16(sine, i, true), entry16(sine, i - 2048, true)) << i;
    }
}

TEST(TrigData, TangentRisesStrictlyToItsLastEntry) {
    const std::span<const std::uint8_t> tangent = data::embeddedFile("tangent.bin");
    ASSERT_EQ(tangent.size(), 256u * 2);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const long rule = std::lround(32768.0 * std::tan(2.0 * std::numbers::pi * i / 2048.0));
        const int stored = entry16(tangent, static_cast<std::size_t>(i), false);
        // The two lowered entries must still keep the strict rise checked below.
        EXPECT_EQ(stored, (i == 137 || i == 182) ? rule - 1 : rule);
        if (i > 0) {
            EXPECT_GT(stored, entry16(tangent, static_cast<std::size_t>(i - 1), false));
        }
    }
    EXPECT_EQ(entry16(tangent, 0, false), 0);
    EXPECT_EQ(entry16(tangent, 255, false), 32568);
}

}  // namespace
