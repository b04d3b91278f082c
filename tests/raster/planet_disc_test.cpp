// The circle table and the planet disc: hand-worked sizes and shades, clipping, and agreement
// with the step-by-step version.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "raster/raster.h"
#include "raster_fixture.h"
#include "reference_raster.h"

namespace {

using rastertest::Frame;
using Light = std::array<std::int32_t, 3>;

constexpr Light NoLight{0, 0, 0};            // every disc pixel is 160
constexpr Light BehindViewer{0, 0, -16384};  // light bytes (0, 0, -64)
constexpr Light BehindPlanet{0, 0, 16384};   // light bytes (0, 0, 64)

Frame drawPlanet(const Light& light, int centreX, int centreY, int radius) {
    Frame frame;
    raster::Target target = frame.target();
    raster::CircleTable circle;
    raster::drawPlanet(target, circle, light, centreX, centreY, radius);
    return frame;
}

TEST(CircleTable, Radius7HalfWidths) {
    raster::CircleTable table;
    raster::buildCircleTable(table, 7);
    const int expected[] = {7, 7, 7, 6, 6, 5, 4, 2};
    for (int offset = 0; offset <= 7; ++offset) {
        EXPECT_EQ(table.at(offset), expected[offset]) << offset;
        EXPECT_EQ(table.at(-offset), expected[offset]) << -offset;
    }
}

TEST(CircleTable, EveryEntryLiesWithinAPixelOfTheCircle) {
    raster::CircleTable table;
    for (int radius = 0; radius <= raster::MaxRadius; ++radius) {
        raster::buildCircleTable(table, radius);
        for (int offset = -radius; offset <= radius; ++offset) {
            const double distance = std::hypot(double(table.at(offset)), double(offset));
            ASSERT_LT(std::abs(distance - radius), 1.0) << radius << " at " << offset;
        }
    }
}

TEST(PlanetDisc, Radius7ColumnHeights) {
    const Frame frame = drawPlanet(NoLight, 100, 50, 7);
    const int heights[] = {5, 9, 11, 13, 13, 15, 15, 15, 15, 15, 13, 13, 11, 9, 5};
    for (int u = -7; u <= 7; ++u) {
        const std::vector<int> rows = frame.drawnRows(100 + u);
        ASSERT_EQ(static_cast<int>(rows.size()), heights[u + 7]) << u;
        EXPECT_EQ(rows.front() + rows.back(), 100) << u;  // centred on row 50
    }
    EXPECT_EQ(frame.drawnCount(), 177);
    EXPECT_EQ(frame.at(100, 50), 160);
}

TEST(PlanetDisc, SunBehindTheViewerLightsTheCentre) {
    EXPECT_EQ(drawPlanet(BehindViewer, 160, 117, 8).at(160, 117), 224);  // 8 divides 16384
    EXPECT_EQ(drawPlanet(BehindViewer, 160, 117, 7).at(160, 117), 223);

    // The outermost pixel of every column faces sideways: about 160, never darker.
    const int radius = 64;
    const Frame frame = drawPlanet(BehindViewer, 160, 117, radius);
    const double rimLimit = 160 + 64 * std::sqrt(2.0 * radius + 1) / radius + 1;
    for (int x = 160 - radius; x <= 160 + radius; ++x) {
        const std::vector<int> rows = frame.drawnRows(x);
        ASSERT_FALSE(rows.empty()) << x;
        for (int y : {rows.front(), rows.back()}) {
            EXPECT_GE(frame.at(x, y), 160) << x << ", " << y;
            EXPECT_LE(frame.at(x, y), rimLimit) << x << ", " << y;
        }
    }
    EXPECT_EQ(frame.at(160, 117), 224);
}

TEST(PlanetDisc, SunBehindThePlanetLeavesTheDiscDark) {
    const Frame frame = drawPlanet(BehindPlanet, 160, 117, 40);
    int drawn = 0;
    for (std::uint8_t p : frame.pixels) {
        if (p == 0)
            continue;
        ++drawn;
        ASSERT_GE(p, 96);
        ASSERT_LE(p, 160);
    }
    EXPECT_GT(drawn, 4000);
}

TEST(PlanetDisc, DiscsCutByTheScreenEdges) {
    const Frame left = drawPlanet(NoLight, -5, 100, 10);
    for (int x = 0; x < rastertest::Width; ++x) {
        EXPECT_EQ(left.drawnRows(x).empty(), x > 5) << x;
    }

    // Radius 240 on the projection centre: exactly the circle, on rows 0 to 233 only.
    Frame frame;
    std::fill(frame.pixels.begin(), frame.pixels.end(), 7);
    raster::Target target = frame.target();
    raster::CircleTable circle;
    raster::drawPlanet(target, circle, NoLight, 160, 117, 240);
    for (int y = 0; y < rastertest::PageRows; ++y) {
        for (int x = 0; x < rastertest::Width; ++x) {
            const bool inside = y < 234 && std::abs(y - 117) <= circle.at(x - 160);
            ASSERT_EQ(frame.at(x, y), inside ? 160 : 7) << x << ", " << y;
        }
    }

    // Wholly outside: nothing; one column in: that column.
    EXPECT_EQ(drawPlanet(NoLight, -11, 100, 10).drawnCount(), 0);
    EXPECT_EQ(drawPlanet(NoLight, 330, 100, 10).drawnCount(), 0);
    EXPECT_EQ(drawPlanet(NoLight, 100, 244, 10).drawnCount(), 0);
    EXPECT_EQ(drawPlanet(NoLight, 100, -11, 10).drawnCount(), 0);
    const Frame edge = drawPlanet(NoLight, 329, 100, 10);
    EXPECT_EQ(edge.drawnRows(319).size(), 7u);  // half-height 3 at the circle's left end
    EXPECT_EQ(edge.drawnCount(), 7);
}

// The disc drawn over `background` by the program and by the step-by-step version.
testing::AssertionResult matchesStepByStep(const Frame& background, const Light& light, int centreX,
                                           int centreY, int radius, const char* imageName) {
    Frame actual = background;
    Frame expected = background;
    raster::Target actualTarget = actual.target();
    raster::CircleTable circle;
    raster::drawPlanet(actualTarget, circle, light, centreX, centreY, radius);
    raster::Target expectedTarget = expected.target();
    raster_reference::drawPlanet(expectedTarget, light, centreX, centreY, radius);
    return rastertest::sameFrame(expected, actual, imageName);
}

// Every radius, so that the circle of every half-height is used, at three places: centred (cut
// at the top and bottom once the radius passes 117); over the right and top edges, where the
// last 16 columns are moved left to stay on the row and row 233 is 240 below the centre; and
// over the left and bottom edges. The page holds a pattern, which the disc must keep around it.
TEST(PlanetDisc, EveryRadiusMatchesTheStepByStepVersion) {
    const Light light{9455, -9455, -9455};
    Frame background;
    for (std::size_t i = 0; i < background.pixels.size(); ++i) {
        background.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / rastertest::Width);
    }
    for (int radius = 1; radius <= raster::MaxRadius; ++radius) {
        const int centres[][2] = {{160, 117}, {319 - radius / 3, -7}, {-radius / 2, 240}};
        for (const auto& [centreX, centreY] : centres) {
            SCOPED_TRACE(testing::Message()
                         << "centre (" << centreX << ", " << centreY << ") radius " << radius);
            ASSERT_TRUE(
                matchesStepByStep(background, light, centreX, centreY, radius, "planet-radius"));
        }
    }
}

TEST(PlanetDisc, RandomDiscsMatchTheStepByStepVersion) {
    std::mt19937 random(7);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    for (int trial = 0; trial < 400; ++trial) {
        const int radius = trial % 4 == 0 ? uniform(1, 240) : uniform(1, 60);
        const int centreX = uniform(-radius - 20, 340 + radius);
        const int centreY = uniform(-radius - 20, 254 + radius);
        // Light vectors of length about 16377, and now and then any bytes at all.
        Light light;
        if (trial % 5 == 0) {
            light = {uniform(-32768, 32767), uniform(-32768, 32767), uniform(-32768, 32767)};
        } else {
            const double a = uniform(0, 6283) / 1000.0, b = uniform(-1570, 1570) / 1000.0;
            light = {int(16377 * std::cos(a) * std::cos(b)), int(16377 * std::sin(b)),
                     int(16377 * std::sin(a) * std::cos(b))};
        }
        SCOPED_TRACE(testing::Message()
                     << "centre (" << centreX << ", " << centreY << ") radius " << radius
                     << " light (" << light[0] << ", " << light[1] << ", " << light[2] << ")");
        Frame background;
        std::fill(background.pixels.begin(), background.pixels.end(), 3);
        ASSERT_TRUE(matchesStepByStep(background, light, centreX, centreY, radius, "planet"));
    }
}

}  // namespace
