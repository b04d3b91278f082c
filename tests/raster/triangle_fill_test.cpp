// The triangle filler: hand-worked cases, sharing of edges, and agreement with the slow version.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "raster/raster.h"
#include "raster_fixture.h"
#include "reference_raster.h"

namespace {

using rastertest::Frame;
using rastertest::Mesh;
using Corners = std::array<std::array<std::int32_t, 3>, 3>;

// The type value selects the colour source: 0 asks for a shade per corner, 17 is itself the
// colour, 255 asks for one shade from the face normal, and 254 paints colour 10 without a depth
// test.
constexpr std::uint8_t Gouraud = 0;
constexpr std::uint8_t FixedColour17 = 17;
constexpr std::uint8_t FlatLit = 255;
constexpr std::uint8_t Overlay = 254;

// Each call starts from a cleared frame, so the result holds the pixels of this one triangle and
// nothing else.
Frame fillOne(std::uint8_t type, const Corners& corners, std::array<std::uint8_t, 3> shades = {}) {
    Mesh mesh;
    mesh.add(type, corners, shades);
    Frame frame;
    mesh.fill(frame);
    return frame;
}

// Colour 0 counts as not drawn, so the triangles measured here need a non-zero colour. A blank
// frame gives -1.
int firstDrawnColumn(const Frame& frame) {
    for (int x = 0; x < rastertest::Width; ++x) {
        if (!frame.drawnRows(x).empty())
            return x;
    }
    return -1;
}
int lastDrawnColumn(const Frame& frame) {
    for (int x = rastertest::Width - 1; x >= 0; --x) {
        if (!frame.drawnRows(x).empty())
            return x;
    }
    return -1;
}

TEST(TriangleFill, ExampleTriangleCoversColumns11To50InAnyCornerOrder) {
    Corners corners{{{10, 10, 1000}, {50, 30, 1000}, {30, 60, 1000}}};
    // The left corner's own column, 10, stays empty because the edges are stepped once before the
    // first span is drawn.
    const Frame first = fillOne(FixedColour17, corners);
    EXPECT_EQ(firstDrawnColumn(first), 11);
    EXPECT_EQ(lastDrawnColumn(first), 50);
    // The long edge falls 20 rows over 40 columns. Its fast step is 20 * 1638 = 32760, a little
    // under half a row, so after 40 columns it stands at 29.995 and the last pixel is in row 29,
    // not 30.
    EXPECT_EQ(first.drawnRows(50), std::vector<int>{29});
    for (int x = 11; x <= 50; ++x) {
        for (int y : first.drawnRows(x)) {
            ASSERT_EQ(first.at(x, y), 17) << x << ", " << y;
            ASSERT_EQ(first.depthAt(x, y), 1000) << x << ", " << y;
        }
    }
    // next_permutation visits all six orders only when it starts from the sorted one.
    std::sort(corners.begin(), corners.end());
    do {
        EXPECT_TRUE(rastertest::sameFrame(first, fillOne(FixedColour17, corners), "order"));
    } while (std::next_permutation(corners.begin(), corners.end()));
}

// Both triangles have the edge from (40,10) to (40,60). A triangle leaves out its leftmost column
// and includes its rightmost, so column 40 is drawn once, by the left one.
TEST(TriangleFill, SharedVerticalEdgeBelongsToTheLeftTriangle) {
    const Frame left = fillOne(FixedColour17, {{{10, 20, 900}, {40, 10, 900}, {40, 60, 900}}});
    const Frame right = fillOne(FixedColour17, {{{40, 60, 900}, {70, 35, 900}, {40, 10, 900}}});
    EXPECT_EQ(lastDrawnColumn(left), 40);
    EXPECT_EQ(firstDrawnColumn(right), 41);
    EXPECT_FALSE(left.drawnRows(40).empty());
}

TEST(TriangleFill, DepthTestIsStrictlyNearer) {
    const Corners far{{{20, 20, 5000}, {90, 40, 5000}, {50, 100, 5000}}};
    const Corners nearer{{{20, 20, 4999}, {90, 40, 4999}, {50, 100, 4999}}};
    Mesh mesh;  // drawn from the last record: 17 first, then 18 at the same depth, then 19 nearer
    mesh.add(19, nearer);
    mesh.add(18, far);
    mesh.add(FixedColour17, far);
    Frame frame;
    mesh.fill(frame);
    // Coverage depends on columns and rows, not on depth, so this silhouette also holds for the
    // two other triangles.
    const Frame only17 = fillOne(FixedColour17, far);
    // Keeps the loop below from passing on an empty picture.
    ASSERT_GT(only17.drawnCount(), 100);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        ASSERT_EQ(frame.pixels[i], only17.pixels[i] == 0 ? 0 : 19) << i;
    }

    // The empty depth value can never be drawn over.
    EXPECT_EQ(fillOne(FixedColour17, {{{20, 20, 0xFFFF}, {90, 40, 0xFFFF}, {50, 100, 0xFFFF}}})
                  .drawnCount(),
              0);
}

TEST(TriangleFill, DegenerateTrianglesDrawNothing) {
    struct Case {
        const char* what;
        Corners corners;
    };
    // The cases reach different early exits. At reciprocal precision both slopes of the first
    // collinear case are 65536 (4 * 16384 and 2 * 32768); the second has a negative column, so its
    // slopes are divided exactly and are equal too. A triangle whose right corner is on column 0
    // is dropped although that column is on the screen, and so is a clipped one with all its
    // corners at row 232 or below.
    const Case cases[] = {
        {"one column", {{{30, 10, 900}, {30, 50, 900}, {30, 90, 900}}}},
        {"left corners coincide", {{{30, 10, 900}, {30, 10, 900}, {80, 90, 900}}}},
        {"right corners coincide", {{{30, 10, 900}, {80, 90, 900}, {80, 90, 900}}}},
        {"collinear at reciprocal precision", {{{10, 10, 900}, {12, 12, 900}, {14, 14, 900}}}},
        {"collinear at exact precision", {{{-10, 10, 900}, {10, 30, 900}, {30, 50, 900}}}},
        {"clipped, one column", {{{-3, 10, 900}, {-3, 50, 900}, {-3, 90, 900}}}},
        {"right of column 318", {{{319, 10, 900}, {400, 50, 900}, {350, 90, 900}}}},
        {"on column 319", {{{319, 10, 900}, {319, 50, 900}, {319, 90, 900}}}},
        {"left of the screen", {{{-50, 10, 900}, {-20, 50, 900}, {0, 90, 900}}}},
        {"clipped, all rows 232 or more", {{{-10, 232, 900}, {100, 240, 900}, {200, 300, 900}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fillOne(FixedColour17, c.corners).drawnCount(), 0);
    }
}

// The long edge has slope 20 * 3276 = 65520 and the right half 10 * 6553 = 65530. The slopes
// differ, so the triangle is not rejected, and its height stays far below one row: one pixel in
// each of the 20 columns.
TEST(TriangleFill, CollinearCornersWithUnequalReciprocalSlopesDrawAThinLine) {
    const Frame frame = fillOne(FixedColour17, {{{10, 10, 900}, {20, 20, 900}, {30, 30, 900}}});
    EXPECT_EQ(firstDrawnColumn(frame), 11);
    EXPECT_EQ(lastDrawnColumn(frame), 30);
    EXPECT_EQ(frame.drawnCount(), 20);
}

TEST(TriangleFill, ColoursOfEachKindAndTheShadesAsked) {
    const Corners corners{{{10, 10, 900}, {50, 30, 900}, {30, 60, 900}}};
    // Lists the distinct colours in ascending order, leaving out the cleared 0.
    auto colours = [](const Frame& frame) {
        std::vector<int> seen;
        for (std::uint8_t p : frame.pixels) {
            if (p != 0 && std::find(seen.begin(), seen.end(), p) == seen.end())
                seen.push_back(p);
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    {
        Mesh mesh;
        // The corner shades 200 to 202 would show up in the picture if a fixed colour looked up
        // its normals.
        mesh.add(FixedColour17, corners, {200, 201, 202});
        Frame frame;
        mesh.fill(frame);
        EXPECT_EQ(colours(frame), std::vector<int>{17});
        EXPECT_TRUE(mesh.askedNormals.empty());
    }
    {
        Mesh mesh;
        // The mesh gives the face normal the first shade, 170; 201 and 202 belong to corners and
        // must not appear.
        mesh.add(FlatLit, corners, {170, 201, 202});
        Frame frame;
        mesh.fill(frame);
        EXPECT_EQ(colours(frame), std::vector<int>{170});
        // One request for the whole triangle, not one per corner.
        EXPECT_EQ(mesh.askedNormals, std::vector<std::uint16_t>{mesh.polygonNormals[0].faceNormal});
    }
    {
        Mesh mesh;
        // Equal shades make both shade steps 0, so exactly one colour is expected.
        mesh.add(Gouraud, corners, {180, 180, 180});
        Frame frame;
        mesh.fill(frame);
        EXPECT_EQ(colours(frame), std::vector<int>{180});
        const auto& corner = mesh.polygonNormals[0].cornerNormal;
        // The shades are asked in record order. These corners lie left, right, middle, so asking
        // after sorting them by column would give another list.
        EXPECT_EQ(mesh.askedNormals, (std::vector<std::uint16_t>{corner[0], corner[1], corner[2]}));
    }
    {
        Mesh mesh;
        // The final 0 makes the record invisible; it must be skipped before a shade is asked.
        mesh.add(Gouraud, corners, {180, 190, 200}, 0);
        Frame frame;
        mesh.fill(frame);
        EXPECT_EQ(frame.drawnCount(), 0);
        EXPECT_TRUE(mesh.askedNormals.empty());
    }
}

// Hand-worked steps of the shade/depth-fraction word. Depth steps of 0.FFFF plus the carry of a
// negative shade step add exactly one depth unit per step; without the carry they would not.
TEST(TriangleFill, ShadeCarryReachesTheIntegerDepth) {
    {
        // Rows: right vertical edge M(20,50)-R(20,53); zy = 3 * R[3] = 0xFFFF, iy = -85.
        const Frame frame =
            fillOne(Gouraud, {{{10, 50, 1000}, {20, 50, 1000}, {20, 53, 1003}}}, {100, 100, 99});
        // The height grows by 3 * 6553 = 19659 per column and reaches 2.9997 rows after ten, so
        // the span has three pixels and stops short of row 53.
        EXPECT_EQ(frame.drawnRows(20), (std::vector<int>{50, 51, 52}));
        EXPECT_EQ(frame.depthAt(20, 50), 1000);
        // The first step adds 0xFFFFFFAB to 0x00006400. The carry lifts the depth by 1 and the
        // fraction is back at 0, so the next step does the same.
        EXPECT_EQ(frame.depthAt(20, 51), 1001);
        EXPECT_EQ(frame.depthAt(20, 52), 1002);
        EXPECT_EQ(frame.at(20, 50), 100);
        EXPECT_EQ(frame.at(20, 51), 99);  // 0x6400 - 85 = 0x63AB
    }
    {
        // Columns: L(10,50) to M(13,50); zx = 3 * R[3] = 0xFFFF, ix = -85.
        const Frame frame =
            fillOne(Gouraud, {{{10, 50, 1000}, {13, 50, 1003}, {13, 60, 1003}}}, {100, 99, 99});
        // Column 11 is already one step away from the left corner, so depth 1000 and shade 100
        // themselves are not drawn.
        EXPECT_EQ(frame.depthAt(11, 50), 1001);
        EXPECT_EQ(frame.depthAt(12, 50), 1002);
        EXPECT_EQ(frame.depthAt(13, 50), 1003);
        EXPECT_EQ(frame.at(11, 50), 99);
    }
}

TEST(TriangleFill, ClippedTriangleStartsAtColumn0) {
    // The corner at column -5 selects the clipped path. Columns -4 to -1 are stepped without
    // drawing, so column 0 must show depth and shade five steps in.
    const Corners corners{{{-5, 50, 20000}, {60, 20, 20300}, {80, 100, 19800}}};
    Mesh mesh;
    mesh.add(Gouraud, corners, {150, 170, 190});
    Frame frame;
    mesh.fill(frame);
    Frame expected;
    raster::Target target = expected.target();
    // The same mesh can be drawn again for the comparison; drawing adds to askedNormals but leaves
    // vertices and shades as they were.
    raster_reference::fillTriangles(target, mesh.set(), 1);
    EXPECT_EQ(firstDrawnColumn(frame), 0);
    EXPECT_LE(lastDrawnColumn(frame), 80);
    EXPECT_FALSE(frame.drawnRows(0).empty());
    EXPECT_TRUE(rastertest::sameFrame(expected, frame, "clipped-left"));
}

// A corner off the rows whose column lacks the projection's mark must not reach the fast path,
// whose spans would then leave the buffers: it is clipped like a marked one.
TEST(TriangleFill, UnmarkedCornersOffTheRowsAreClipped) {
    const Corners unmarked{{{20, -40, 900}, {200, 120, 900}, {90, 300, 900}}};
    // 20 | 0x4000 is 16404. Taking the mark off gives back column 20, so both triangles have the
    // same corners and must give the same picture. The slow version is not the yardstick here,
    // since it chooses its path by columns alone.
    const Corners marked{{{20 | 0x4000, -40, 900}, {200, 120, 900}, {90 | 0x4000, 300, 900}}};
    const Frame frame = fillOne(FixedColour17, unmarked);
    EXPECT_GT(frame.drawnCount(), 1000);
    EXPECT_TRUE(rastertest::sameFrame(fillOne(FixedColour17, marked), frame, "unmarked"));
}

// Corners far outside the screen: off-screen columns are stepped in one go, and everything drawn
// stays inside columns 0 to 319 and rows 0 to 232.
TEST(TriangleFill, HugeCoordinatesStayInsideTheScreen) {
    // The slow version is not run on these corners: it would walk about two billion columns one at
    // a time.
    const Corners corners{{{-2000000000, 50, 900}, {150, -30000, 900}, {100, 30000, 900}}};
    Corners marked = corners;
    marked[1][0] |= 0x4000;
    marked[2][0] |= 0x4000;
    const Frame frame = fillOne(FixedColour17, marked);
    EXPECT_GT(frame.drawnCount(), 0);
    // The page has 240 rows, so a write just below the clipped area lands in rows 233 to 239 and
    // is seen here.
    for (int y = 233; y < rastertest::PageRows; ++y) {
        for (int x = 0; x < rastertest::Width; ++x)
            ASSERT_EQ(frame.at(x, y), 0) << x << ", " << y;
    }
    EXPECT_LE(lastDrawnColumn(frame), 150);
    EXPECT_EQ(fillOne(Overlay, marked).drawnRows(233).size(), 0u);
}

TEST(TriangleFill, Row233IsDrawnOnlyByTheFastPath) {
    // Right vertical edge from row 150 to row 233 at column 74, reached exactly at 64 and 128
    // columns from the left corner.
    const Frame fast = fillOne(FixedColour17, {{{10, 150, 900}, {74, 150, 900}, {74, 233, 900}}});
    // The height step is 83 * 1024 = 84992, and 64 of them make exactly 83 rows, so the span has
    // 84 pixels, rows 150 to 233. A width whose reciprocal is rounded would end a row short.
    EXPECT_EQ(fast.drawnRows(74).back(), 233);
    const Frame clipped =
        fillOne(FixedColour17, {{{-54, 150, 900}, {74, 150, 900}, {74, 233, 900}}});
    // The exact step 83 * 65536 / 128 also reaches 83 rows, but the clipped path cuts the span
    // after row 232.
    EXPECT_EQ(clipped.drawnRows(74).back(), 232);
    EXPECT_EQ(clipped.drawnRows(74).front(), 150);
}

TEST(TriangleFill, OverlayPaintsOverEarlierTrianglesAndKeepsTheDepthBuffer) {
    const Corners ship{{{20, 20, 30000}, {200, 40, 30000}, {100, 150, 30000}}};
    // Depth 0 is nearer than anything else in the scene. If the overlay stored it, the later
    // triangle at 29000 would be hidden.
    const Corners overlay{{{40, 30, 0}, {150, 60, 0}, {90, 120, 0}}};
    const Corners later{{{60, 50, 29000}, {80, 50, 29000}, {70, 70, 29000}}};
    Mesh mesh;  // drawn from the last record: ship, overlay, later
    mesh.add(FixedColour17 + 1, later);
    mesh.add(Overlay, overlay);
    mesh.add(FixedColour17, ship);
    Frame frame;
    mesh.fill(frame);

    // The three single pictures serve as masks: a non-zero pixel means that triangle covers it.
    const Frame shipOnly = fillOne(FixedColour17, ship);
    const Frame overlayOnly = fillOne(Overlay, overlay);
    const Frame laterOnly = fillOne(FixedColour17 + 1, later);
    ASSERT_GT(overlayOnly.drawnCount(), 100);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        // The later triangle wins over the overlay because the depth beneath is still the ship's
        // 30000 or the empty value, both farther than 29000.
        const std::uint8_t expected = laterOnly.pixels[i]     ? 18
                                      : overlayOnly.pixels[i] ? 10
                                                              : shipOnly.pixels[i];
        ASSERT_EQ(frame.pixels[i], expected) << i;
    }
    for (std::size_t i = 0; i < frame.depth.size(); ++i) {
        // Where only the overlay was painted, the depth must be the same as with the ship alone.
        const std::uint16_t expected = laterOnly.pixels[i] ? 29000 : shipOnly.depth[i];
        ASSERT_EQ(frame.depth[i], expected) << i;
    }
    EXPECT_TRUE(std::all_of(overlayOnly.depth.begin(), overlayOnly.depth.end(),
                            [](std::uint16_t d) { return d == rastertest::Empty; }));
}

// Two triangles on either side of a shared long edge: no pixel twice, no gap between them.
TEST(TriangleFill, TrianglesSharingALongEdgeCoverTheirUnionOnce) {
    std::mt19937 random(1234);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    for (int trial = 0; trial < 300; ++trial) {
        // B is at least three columns right of A, so there is always a column strictly between
        // them for C and D.
        const int ax = uniform(0, 200), bx = ax + uniform(3, 119);
        const int ay = uniform(40, 190), by = uniform(40, 190);
        const int cx = uniform(ax + 1, bx - 1), dx = uniform(ax + 1, bx - 1);
        const double edgeAtC = ay + double(by - ay) * (cx - ax) / (bx - ax);
        const double edgeAtD = ay + double(by - ay) * (dx - ax) / (bx - ax);
        // C stays at least 3 rows above the edge A-B and D at least 3 below it, so the triangles
        // lie on opposite sides and neither is flat.
        const int cy = uniform(1, std::max(1, int(edgeAtC) - 3));
        const int dy = uniform(std::min(233, int(edgeAtD) + 3), 233);
        SCOPED_TRACE(testing::Message()
                     << "A(" << ax << "," << ay << ") B(" << bx << "," << by << ") C(" << cx << ","
                     << cy << ") D(" << dx << "," << dy << ")");
        const Frame above = fillOne(17, {{{ax, ay, 900}, {bx, by, 900}, {cx, cy, 900}}});
        const Frame below = fillOne(18, {{{ax, ay, 900}, {bx, by, 900}, {dx, dy, 900}}});
        for (int x = ax + 1; x <= bx; ++x) {
            const std::vector<int> top = above.drawnRows(x);
            const std::vector<int> bottom = below.drawnRows(x);
            // Rounding can leave a triangle without pixels in a column, and then there is no pair
            // of rows to compare.
            if (top.empty() || bottom.empty())
                continue;
            // Both triangles step the same edge A-B. The upper one fills upwards from one row
            // above it and the lower one downwards from the edge row, so the rows must follow each
            // other directly.
            ASSERT_EQ(top.back() + 1, bottom.front()) << "column " << x;
        }
    }
}

// Random meshes of every kind and path against the step-by-step version.
struct MeshKind {
    // Also a switch: a name that begins with "small" keeps the corners of a triangle close
    // together.
    const char* name;
    int minX, maxX, minY, maxY;
    int shadeSpread;  // 127 keeps shade differences inside a signed byte, 255 does not
    int depthSpread;  // 8700 as the projection keeps it; larger differences wrap
    bool allTypes;    // otherwise Gouraud only
};

TEST(TriangleFill, RandomMeshesMatchTheStepByStepVersion) {
    // Rows 1 to 233 never get the mark, so the three on-screen kinds stay on the fast path, apart
    // from overlays. The last two mix fast and clipped triangles.
    const MeshKind kinds[] = {
        {"on screen", 0, 319, 1, 233, 127, 8700, true},
        {"on screen, wide shades and depths", 0, 319, 1, 233, 255, 30000, false},
        {"small on screen", 0, 319, 1, 233, 127, 8700, true},
        {"off screen", -700, 1000, -500, 700, 127, 8700, true},
        {"far off screen", -20000, 20000, -20000, 20000, 127, 8700, true},
    };
    std::mt19937 random(42);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    // The flag is global and stays set, so it is cleared once here and read after the last mesh.
    raster_reference::fastSpanLeftRows = false;
    for (const MeshKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool small = std::string(kind.name).rfind("small", 0) == 0;
        for (int meshIndex = 0; meshIndex < 20; ++meshIndex) {
            Mesh mesh;
            for (int t = 0; t < 120; ++t) {
                Corners corners;
                const int baseX = uniform(kind.minX, kind.maxX),
                          baseY = uniform(kind.minY, kind.maxY);
                const int baseShade = uniform(96, 223);
                std::array<std::uint8_t, 3> shades{};
                for (std::size_t i = 0; i < 3; ++i) {
                    // Corners lie within 12 pixels of a common base, so these triangles are often
                    // only a few columns wide or degenerate.
                    int x = small ? std::clamp(baseX + uniform(-12, 12), kind.minX, kind.maxX)
                                  : uniform(kind.minX, kind.maxX);
                    int y = small ? std::clamp(baseY + uniform(-12, 12), kind.minY, kind.maxY)
                                  : uniform(kind.minY, kind.maxY);
                    // The slow version sends a triangle to the clipped path by its columns alone,
                    // so a corner off the rows needs the mark. On a negative column the OR can
                    // move the corner (-20000 becomes -3616), but both fillers receive the same
                    // value.
                    if (y <= 0 || y >= 234)
                        x |= 0x4000;  // as the projection marks it
                    corners[i] = {x, y, 32768 + uniform(-kind.depthSpread, kind.depthSpread)};
                    // Halving a spread of 127 gives offsets from -63 to 63, so two corners differ
                    // by at most 126. A spread of 255 gives up to 254, beyond a signed byte.
                    shades[i] = static_cast<std::uint8_t>(
                        std::clamp(baseShade + uniform(-kind.shadeSpread, kind.shadeSpread) / 2,
                                   kind.shadeSpread > 127 ? 0 : 96, 255));
                }
                std::uint8_t type = Gouraud;
                if (kind.allTypes) {
                    // Three entries in eight are Gouraud and two are fixed colours; 255 and 200
                    // both take the face normal's shade, and 254 is the overlay.
                    const std::uint8_t types[] = {0, 0, 0, 16, 19, 255, 200, 254};
                    type = types[uniform(0, 7)];
                }
                // About one triangle in ten is invisible.
                mesh.add(type, corners, shades, static_cast<std::uint8_t>(uniform(0, 9) != 0));
            }
            Frame actual;
            mesh.fill(actual);
            Frame expected;
            raster::Target target = expected.target();
            raster_reference::fillTriangles(target, mesh.set(),
                                            static_cast<std::uint32_t>(mesh.polygons.size()));
            ASSERT_TRUE(rastertest::sameFrame(expected, actual,
                                              std::string("random-") + std::to_string(meshIndex)))
                << "mesh " << meshIndex;
        }
    }
    // If this were true, the slow version would have left out pixels of a fast span, and the
    // comparisons above would not cover them.
    EXPECT_FALSE(raster_reference::fastSpanLeftRows);
}

}  // namespace
