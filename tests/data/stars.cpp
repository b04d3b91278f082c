// The built-in star table: its layout, the fixed first stars, lengths, colours and spread.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "data/embedded.h"

namespace {

// Checks that stars.bin holds 240 records of eight bytes: three signed 16-bit coordinates, a
// colour byte and a reserved byte. starAt decodes one record into this struct, and both tests read
// the table through it. One test pins the first three records exactly, while the other walks the
// whole table for vector length, colour range and spread over the sky. starAt indexes the span
// without a bounds check, so each test asserts the size before its first call.
struct StarRecord {
    int x, y, z, colour, reserved;
};

StarRecord starAt(std::span<const std::uint8_t> bytes, std::size_t i) {
    const auto s16 = [&](std::size_t at) {
        // Low byte first: the first star's z is stored as 3F C0, read as 0xC03F = 49215, and 49215
        // - 65536 gives -16321.
        const int raw = bytes[at] | (bytes[at + 1] << 8);
        return raw >= 0x8000 ? raw - 0x10000 : raw;
    };
    const std::size_t at = 8 * i;
    return {s16(at), s16(at + 2), s16(at + 4), bytes[at + 6], bytes[at + 7]};
}

TEST(StarData, LayoutAndFirstStars) {
    const std::span<const std::uint8_t> bytes = data::embeddedFile("stars.bin");
    ASSERT_EQ(bytes.size(), 240u * 8);
    const StarRecord first[] = {
        {393, 1372, -16321, 18, 0}, {-10625, 11002, -5871, 1, 0}, {-13252, 9628, 285, 25, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const StarRecord s = starAt(bytes, i);
        EXPECT_EQ(s.x, first[i].x) << i;
        EXPECT_EQ(s.y, first[i].y) << i;
        EXPECT_EQ(s.z, first[i].z) << i;
        EXPECT_EQ(s.colour, first[i].colour) << i;
    }
}

TEST(StarData, UnitDirectionsWithStarColoursOverTheWholeSphere) {
    const std::span<const std::uint8_t> bytes = data::embeddedFile("stars.bin");
    ASSERT_EQ(bytes.size(), 240u * 8);
    std::array<int, 8> perOctant{};
    std::array<int, 33> perColour{};
    for (std::size_t i = 0; i < 240; ++i) {
        SCOPED_TRACE(i);
        const StarRecord s = starAt(bytes, i);
        const double length = std::sqrt(double(s.x) * s.x + double(s.y) * s.y + double(s.z) * s.z);
        EXPECT_GE(length, 16382.6);
        EXPECT_LE(length, 16384.0);
        // Fatal because the colour indexes perColour, whose slots run from 0 to 32.
        ASSERT_GE(s.colour, 1);
        ASSERT_LE(s.colour, 32);
        EXPECT_EQ(s.reserved, 0);
        ++perColour[static_cast<std::size_t>(s.colour)];
        // One sign bit per axis: (393, 1372, -16321) falls in octant 4.
        ++perOctant[(s.x < 0 ? 1u : 0u) | (s.y < 0 ? 2u : 0u) | (s.z < 0 ? 4u : 0u)];
    }
    // 30 stars per octant on average; a table bunched on part of the sky would miss this.
    for (std::size_t o = 0; o < 8; ++o) {
        EXPECT_GE(perOctant[o], 15) << "octant " << o;
    }
    int coloursUsed = 0;
    for (std::size_t c = 1; c <= 32; ++c) {
        coloursUsed += perColour[c] > 0 ? 1 : 0;
    }
    EXPECT_GE(coloursUsed, 28);
}

}  // namespace
