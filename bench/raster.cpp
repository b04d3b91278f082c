// Speed of the rasterisers: a ship-sized synthetic mesh through the triangle filler, and planet
// discs large and small, with and without clipping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/raster.h"

namespace {

// Times two kinds of drawing into an in-memory frame, with no display involved. fillMesh builds
// one mesh and one frame before its timed loop, then fills the same triangles on every iteration;
// planet redraws one disc at a fixed place under a fixed light. The BM_ functions only choose the
// clipped share or the disc's centre and radius, so their figures differ by workload alone.
constexpr std::size_t PagePixels = raster::ScreenWidth * 240;
constexpr std::size_t DepthEntries = raster::ScreenWidth * raster::SceneRows;

struct Frame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(PagePixels, 0);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(DepthEntries, 0xFFFF);
    raster::Target target() { return {pixels, depth}; }
};

// About a thousand Gouraud triangles of about 50 pixels, scattered over the middle of the screen
// at random depths, like a ship seen at a middling distance. cornersOffScreen puts that share of
// the triangles across the left edge, so that they take the clipping path.
struct SyntheticMesh {
    // polygons and normals run in parallel: entry t of each describes triangle t.
    std::vector<raster::PolygonRecord> polygons;
    std::vector<raster::PolygonNormalRecord> normals;
    raster::ProjectedVertices vertices{};
    // One shade per corner, found through cornerNormal.
    std::vector<std::uint8_t> shades;

    SyntheticMesh(int triangleCount, double clippedShare) {
        // The fixed seed gives the same mesh on each run, so timings can be compared between
        // builds.
        std::mt19937 random(2024);
        auto uniform = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(random);
        };
        std::bernoulli_distribution clipped(clippedShare);
        int vertex = 0;
        for (int t = 0; t < triangleCount; ++t) {
            const bool crossesEdge = clipped(random);
            // Unclipped corners stay within x 40 to 282 and y 37 to 202, counting the offsets
            // below, clear of the left edge.
            const int x = crossesEdge ? uniform(-8, 2) : uniform(40, 270);
            const int y = uniform(40, 190);
            const int z = 32768 + uniform(-8000, 8000);
            // Braced initialisers are evaluated left to right, so the order of the random draws is
            // fixed.
            const std::array<std::array<int, 2>, 3> offsets{
                {{0, 0}, {uniform(8, 12), uniform(-3, 3)}, {uniform(2, 8), uniform(8, 12)}}};
            raster::PolygonRecord polygon{1, 0, {}};
            raster::PolygonNormalRecord normal{};
            for (std::size_t i = 0; i < 3; ++i) {
                const auto v = static_cast<std::size_t>(vertex);
                vertices.screenX[v] = x + offsets[i][0];
                vertices.screenY[v] = y + offsets[i][1];
                vertices.depth[v] = z + uniform(-300, 300);
                polygon.vertex[i] = static_cast<std::uint16_t>(vertex);
                // Triangles share no corners until the index wraps, which keeps it below
                // MaxVertices; after a wrap, new corners overwrite the positions of earlier ones.
                vertex = (vertex + 1) % raster::MaxVertices;
                // Unlike the vertex index this one never wraps: corner i of triangle t gets 3t +
                // i, so 1000 triangles use 0 to 2999. It must fit 16 bits.
                normal.cornerNormal[i] = static_cast<std::uint16_t>(shades.size());
                shades.push_back(static_cast<std::uint8_t>(uniform(160, 223)));
            }
            polygons.push_back(polygon);
            normals.push_back(normal);
        }
    }
    // The set refers back to this mesh through &vertices and the context pointer, so the mesh must
    // outlive it and must not move. The lambda captures nothing and reaches the shades through
    // that context.
    raster::TriangleSet set() {
        return {polygons, normals, &vertices,
                raster::ShadeSource{this,
                                    [](void* context, std::uint16_t n) {
                                        return static_cast<SyntheticMesh*>(context)->shades[n];
                                    },
                                    {}}};
    }
};

void fillMesh(benchmark::State& state, double clippedShare) {
    SyntheticMesh mesh(1000, clippedShare);
    Frame frame;
    raster::Target target = frame.target();
    const raster::TriangleSet set = mesh.set();
    const auto count = static_cast<std::uint32_t>(mesh.polygons.size());
    for (auto _ : state) {
        // Each iteration must start from the same depths, not those the last one left, or later
        // fills would do different work. The pause keeps the reset out of the time.
        state.PauseTiming();
        std::fill(frame.depth.begin(), frame.depth.end(), std::uint16_t{0xFFFF});
        state.ResumeTiming();
        raster::fillTriangles(target, set, count);
        benchmark::DoNotOptimize(frame.pixels.data());
        benchmark::ClobberMemory();
    }
    // Counts every submitted triangle, so the item rate is triangles per second, while frames/s
    // counts whole meshes.
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FillTrianglesOnScreen(benchmark::State& state) {
    fillMesh(state, 0.0);
}
void BM_FillTrianglesTenthClipped(benchmark::State& state) {
    // About 100 of the 1000 triangles.
    fillMesh(state, 0.1);
}

void planet(benchmark::State& state, int centreX, int centreY, int radius) {
    Frame frame;
    raster::Target target = frame.target();
    // One table serves all iterations, so its allocation is not timed.
    raster::CircleTable circle;
    const std::array<std::int32_t, 3> light{9455, -9455, -9455};
    for (auto _ : state) {
        raster::drawPlanet(target, circle, light, centreX, centreY, radius);
        benchmark::DoNotOptimize(frame.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["discs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DrawPlanetRadius240(benchmark::State& state) {
    // Spans columns -80 to 400 and rows -123 to 357, so it is cut on all four sides.
    planet(state, 160, 117, 240);
}
void BM_DrawPlanetRadius100Inside(benchmark::State& state) {
    // Spans columns 60 to 260 and rows 17 to 217, so nothing is cut.
    planet(state, 160, 117, 100);
}
// The pass's largest disc as it leaves the screen: its last 17 columns, cut at the top.
void BM_DrawPlanetRadius240RightEdge(benchmark::State& state) {
    // The left end is 543 - 240 = 303, leaving columns 303 to 319; the top would be row -158.
    planet(state, 543, 82, 240);
}
// Most discs of a pass have radii below 40.
void BM_DrawPlanetRadius12(benchmark::State& state) {
    planet(state, 100, 60, 12);
}
void BM_DrawPlanetRadius30(benchmark::State& state) {
    planet(state, 200, 150, 30);
}

}  // namespace

// No unit is set, so times are reported in the library's default, nanoseconds.
BENCHMARK(BM_FillTrianglesOnScreen);
BENCHMARK(BM_FillTrianglesTenthClipped);
BENCHMARK(BM_DrawPlanetRadius240);
BENCHMARK(BM_DrawPlanetRadius100Inside);
BENCHMARK(BM_DrawPlanetRadius240RightEdge);
BENCHMARK(BM_DrawPlanetRadius12);
BENCHMARK(BM_DrawPlanetRadius30);
