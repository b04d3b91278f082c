// The program's triangle filler and planet disc against the reference on seeded random input
// that the built-in scene never produces, within the limits their callers keep: vertex depths
// within 32768 +- 8700, shade differences within 127, rows off the screen marked in the column.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "raster/raster.h"
#include "reference/reference.h"

namespace {

using reference::Columns;
using reference::SceneRows;

struct Canvas {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(Columns * SceneRows);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(Columns * SceneRows, 0xFFFF);
    raster::Target target() { return {pixels, depth}; }
};

// Returns the first differing pixel or depth entry as text, or an empty text.
std::string firstDifference(const Canvas& program, const reference::Frame& mine) {
    for (int i = 0; i < Columns * SceneRows; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (program.pixels[at] != mine.pixels[at] || program.depth[at] != mine.depth[at]) {
            // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on a string literal joined
            // in front of a temporary string.
            std::string text = "(";
            text += std::to_string(i % Columns) + ", " + std::to_string(i / Columns) +
                    "): program colour " + std::to_string(program.pixels[at]) + " depth " +
                    std::to_string(program.depth[at]) + ", reference colour " +
                    std::to_string(mine.pixels[at]) + " depth " + std::to_string(mine.depth[at]);
            return text;
        }
    }
    return {};
}

struct Shades {
    std::array<std::uint8_t, 3> values{};
};
std::uint8_t shadeOf(void* context, std::uint16_t normal) {
    return static_cast<Shades*>(context)->values[normal];
}

int between(std::mt19937& rng, int low, int high) {
    return low + static_cast<int>(rng() % static_cast<std::uint32_t>(high - low + 1));
}

// Anywhere in a wide range, or within a few units of one of the two screen edges, where the
// clipping rules decide.
int nearEdges(std::mt19937& rng, int low, int high, int first, int last) {
    switch (rng() % 3) {
        case 0:
            return between(rng, first - 6, first + 6);
        case 1:
            return between(rng, last - 6, last + 6);
        default:
            return between(rng, low, high);
    }
}

// A corner as the projection leaves it: rows outside 1 to 233 mark the column.
std::int32_t markedColumn(int column, int row) {
    return (row <= 0 || row >= 234) ? (column | 0x4000) : column;
}

TEST(ReferenceRaster, TrianglesMatchTheProgramOnRandomCorners) {
    std::mt19937 rng(20240611);
    auto world = std::make_unique<reference::World>();
    constexpr std::uint8_t Types[] = {0, 0, 17, 200, 254};
    for (int round = 0; round < 400; ++round) {
        Canvas program;
        reference::Frame mine;
        reference::clearFrame(mine);
        // A batch of triangles on one canvas, so that depth tests between them count too.
        for (int t = 0; t < 12; ++t) {
            // Wide rounds reach every clipping case; the others stay on screen (the fast path).
            const bool wide = round % 2 == 1;
            raster::ProjectedVertices vertices;
            std::array<reference::Corner, 3> corners{};
            Shades shades;
            const int band = between(rng, 96, 160);
            const int centreDepth = between(rng, 32768 - 6000, 32768 + 6000);
            const std::uint8_t type = Types[rng() % std::size(Types)];
            for (std::size_t i = 0; i < 3; ++i) {
                const int column = wide ? nearEdges(rng, -200, 520, 0, 319) : between(rng, 0, 319);
                const int row = wide ? nearEdges(rng, -150, 380, 0, 233) : between(rng, 1, 233);
                vertices.screenX[i] = markedColumn(column, row);
                vertices.screenY[i] = row;
                vertices.depth[i] = centreDepth + between(rng, -2500, 2500);
                shades.values[i] = static_cast<std::uint8_t>(band + between(rng, 0, 63));
            }
            // Corner normals 0 to 2 carry the corner shades; the face normal is normal 0.
            const raster::PolygonRecord polygon{1, type, {0, 1, 2}};
            const raster::PolygonNormalRecord normals{0, {0, 1, 2}};
            const raster::TriangleSet set{
                {&polygon, 1}, {&normals, 1}, &vertices, {&shades, &shadeOf, {}}};
            raster::Target target = program.target();
            raster::fillTriangles(target, set, 1);

            for (std::size_t i = 0; i < 3; ++i) {
                const int shade = type == 0     ? shades.values[i]
                                  : type <= 127 ? type
                                                : shades.values[0];
                corners[i] = {vertices.screenX[i], vertices.screenY[i], vertices.depth[i], shade};
            }
            reference::drawTriangle(*world, mine, corners, type);
        }
        const std::string difference = firstDifference(program, mine);
        ASSERT_TRUE(difference.empty()) << "round " << round << ": " << difference;
    }
    EXPECT_EQ(world->strayFastPixels, 0);
}

TEST(ReferenceRaster, PlanetsMatchTheProgramOnRandomDiscsAndLights) {
    std::mt19937 rng(7);
    auto world = std::make_unique<reference::World>();
    raster::CircleTable circle;
    for (int round = 0; round < 600; ++round) {
        Canvas program;
        reference::Frame mine;
        reference::clearFrame(mine);
        // A light of length about 16377 in a random direction, as the sun gives it.
        std::array<double, 3> direction{};
        double length = 0;
        do {
            for (double& c : direction) {
                c = between(rng, -1000, 1000);
            }
            length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                               direction[2] * direction[2]);
        } while (length < 100);
        for (std::size_t i = 0; i < 3; ++i) {
            world->lightVector[i] = static_cast<std::int32_t>(direction[i] * 16377 / length);
        }
        // The largest discs first (drawPlanet takes radii 1 to 240).
        const int radius = round < 20 ? 240 - round : between(rng, 1, 240);
        const int cx = between(rng, -260, 580);
        const int cy = between(rng, -260, 500);
        raster::Target target = program.target();
        raster::drawPlanet(target, circle, world->lightVector, cx, cy, radius);
        reference::drawPlanet(*world, mine, cx, cy, radius);
        const std::string difference = firstDifference(program, mine);
        ASSERT_TRUE(difference.empty())
            << "disc (" << cx << ", " << cy << ") radius " << radius << ": " << difference;
    }
}

}  // namespace
