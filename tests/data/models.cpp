// Invariants of the two built-in ship models that the mesh stages rely on without checking.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "data/embedded.h"

namespace {

using Vec = std::array<double, 3>;

// One polygon gathered from three parallel arrays of the block. `vertex` indexes the vertices,
// while `faceNormal` and `cornerNormal` both index the one shared normal array.
struct Triangle {
    int type = 0;
    int visible = 0;
    std::array<int, 3> vertex{};
    int faceNormal = 0;
    std::array<int, 3> cornerNormal{};
    // Dot product of the face normal with a point of the face. It carries the normal's length of
    // about 127, so it is not a distance in model units.
    std::int32_t plane = 0;
};

struct Normal {
    int shade = 0;
    std::array<int, 3> n{};
};

// The header fields keep what the block says even when the arrays are left empty, so a rejected
// block shows up as a count that differs from the array size.
struct Model {
    std::uint32_t vertexCount = 0;
    std::uint32_t polygonCount = 0;
    std::uint32_t faceNormalCount = 0;
    std::uint32_t normalCount = 0;
    std::uint32_t litNormalBytes = 0;
    std::uint32_t litNormalStart = 0;
    std::size_t blockBytes = 0;
    std::vector<std::array<int, 3>> vertices;
    std::vector<Normal> normals;
    std::vector<Triangle> triangles;

    // Index of the first lit normal. The stored start is three short of a multiple of four, so 37
    // gives (37 + 3) / 4 = 10. The header test checks that this division leaves no remainder.
    int litFirst() const { return static_cast<int>((litNormalStart + 3) / 4); }
    int litCount() const { return static_cast<int>(litNormalBytes / 4); }
    // The range is half open: with first 10 and count 5, normals 10 to 14 are lit and 15 is not.
    bool isLit(int n) const { return n >= litFirst() && n < litFirst() + litCount(); }
};

// Little-endian. Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more
// never shifts into the sign bit of an int. The caller must make sure that four bytes exist at
// `at`.
std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
// The result is 0 to 65535 and never negative, so the index tests only need an upper bound.
int readU16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
// Narrowing to 16 bits brings the sign back: bytes FF FF read as 65535 and become -1.
int readI16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int16_t>(readU16(b, at));
}

// Reads the block in its stored layout; the arrays follow the header and each other directly.
Model readModel(std::span<const std::uint8_t> b) {
    Model m;
    m.blockBytes = b.size();
    // Six 32-bit header fields take 24 bytes. A shorter block returns zero counts and no arrays.
    if (b.size() < 24) {
        return m;
    }
    m.vertexCount = readU32(b, 0);
    m.polygonCount = readU32(b, 4);
    m.faceNormalCount = readU32(b, 8);
    m.normalCount = readU32(b, 12);
    m.litNormalBytes = readU32(b, 16);
    m.litNormalStart = readU32(b, 20);
    // Each array starts where the previous one ends: 6 bytes per vertex, 4 per normal, then 8, 4
    // and 8 per polygon. With 2 vertices the normals start at 24 + 12 = 36.
    const std::size_t normalsAt = 24 + 6 * std::size_t{m.vertexCount};
    const std::size_t polygonNormalsAt = normalsAt + 4 * std::size_t{m.normalCount};
    const std::size_t planesAt = polygonNormalsAt + 8 * std::size_t{m.polygonCount};
    const std::size_t polygonsAt = planesAt + 4 * std::size_t{m.polygonCount};
    // The reads below have no bounds checks of their own. They stay inside the block because the
    // counts must account for its size exactly.
    if (polygonsAt + 8 * std::size_t{m.polygonCount} != b.size()) {
        return m;
    }
    for (std::size_t i = 0; i < m.vertexCount; ++i) {
        m.vertices.push_back(
            {readI16(b, 24 + 6 * i), readI16(b, 26 + 6 * i), readI16(b, 28 + 6 * i)});
    }
    for (std::size_t i = 0; i < m.normalCount; ++i) {
        const std::size_t at = normalsAt + 4 * i;
        // The shade byte is unsigned, but the components pass through a signed byte, so 0x81
        // becomes -127 and not 129.
        m.normals.push_back(
            {b[at],
             {static_cast<std::int8_t>(b[at + 1]), static_cast<std::int8_t>(b[at + 2]),
              static_cast<std::int8_t>(b[at + 3])}});
    }
    // The same p selects a record in the normal indices, the planes and the polygons, so the three
    // arrays must keep the same order.
    for (std::size_t p = 0; p < m.polygonCount; ++p) {
        Triangle t;
        t.faceNormal = readU16(b, polygonNormalsAt + 8 * p);
        t.plane = static_cast<std::int32_t>(readU32(b, planesAt + 4 * p));
        t.visible = b[polygonsAt + 8 * p];
        t.type = b[polygonsAt + 8 * p + 1];
        for (int k = 0; k < 3; ++k) {
            // The 2 skips the face normal in one record and the visible and type bytes in the
            // other. Both then hold three 16-bit indices.
            t.cornerNormal[k] = readU16(b, polygonNormalsAt + 8 * p + 2 + 2 * k);
            t.vertex[k] = readU16(b, polygonsAt + 8 * p + 2 + 2 * k);
        }
        m.triangles.push_back(t);
    }
    return m;
}

// Doubles hold the products of 16-bit coordinates that would overflow an int in the cross and dot
// products.
Vec toVec(const std::array<int, 3>& v) {
    return {double(v[0]), double(v[1]), double(v[2])};
}
Vec sub(Vec a, Vec b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// The order of the arguments matters: swapping them flips the result, and the winding test depends
// on its sign.
Vec cross(Vec a, Vec b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(Vec a, Vec b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double len(Vec a) {
    return std::sqrt(dot(a, a));
}

bool isGouraud(int type) {
    return type == 0;
}
// Of the types listed in the model cases only 255 qualifies, since 254 is the overlay type.
bool isFlatLit(int type) {
    return type >= 128 && type != 254;
}

struct ModelCase {
    const char* file;
    std::set<int> types;  // the polygon types the model is allowed to use
    int shadeSign;
    int shadeBase;
    int lowestShade;  // the bands the model's shades must stay in
    int highestShade;
};

// GoogleTest finds this function by argument lookup and uses it to show the parameter in its
// reports.
void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.file;
}

// The shade limits follow from the base. A light of length 128 along a normal of length 127 gives
// 16256, so 0xA000 spans (40960 - 16256) >> 8 = 96 to (40960 + 16256) >> 8 = 223. With 0x6000 the
// same sum gives 32 and 159.
const ModelCase ModelCases[] = {
    {"model-a.bin", {0, 16, 17, 18, 19, 20, 21, 255}, +1, 0xA000, 96, 223},
    {"model-b.bin", {0, 1, 3, 10, 12, 15, 254, 255}, -1, 0x6000, 32, 159},
};

class ModelData : public testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override {
        model = readModel(data::embeddedFile(GetParam().file));
        // A fatal failure here skips the test body, so the bodies can index the arrays by the
        // header's counts.
        ASSERT_EQ(model.triangles.size(), model.polygonCount) << "block size does not match";
    }
    Model model;
};

TEST_P(ModelData, HeaderFitsTheWorkingArraysAndTheLitRangeEndsTheNormals) {
    EXPECT_LE(model.vertexCount, 1200u);
    EXPECT_LE(model.faceNormalCount, 1600u);
    // Face normals are the leading entries of the shared normal array, so their count cannot
    // exceed its size.
    EXPECT_LE(model.faceNormalCount, model.normalCount);
    // The helpers divide by four and would silently drop a remainder, so both header values are
    // checked before the helpers are used.
    EXPECT_EQ(model.litNormalBytes % 4, 0u);
    EXPECT_EQ((model.litNormalStart + 3) % 4, 0u);
    EXPECT_GT(model.litFirst(), 0);
    EXPECT_EQ(model.litFirst() + model.litCount(), static_cast<int>(model.normalCount));
}

TEST_P(ModelData, EveryIndexPointsIntoItsArrayAndShadedNormalsAreLit) {
    for (std::size_t p = 0; p < model.triangles.size(); ++p) {
        const Triangle& t = model.triangles[p];
        SCOPED_TRACE(testing::Message() << "triangle " << p << " type " << t.type);
        EXPECT_TRUE(GetParam().types.contains(t.type));
        EXPECT_EQ(t.visible, 0);
        for (int v : t.vertex) {
            EXPECT_LT(v, static_cast<int>(model.vertexCount));
        }
        EXPECT_LT(t.faceNormal, static_cast<int>(model.faceNormalCount));
        // A flat-lit triangle takes its shade from its face normal, which must therefore be below
        // the face normal count and also inside the lit range. The two ranges have to overlap for
        // such triangles.
        if (isFlatLit(t.type)) {
            EXPECT_TRUE(model.isLit(t.faceNormal));
        }
        for (int n : t.cornerNormal) {
            if (isGouraud(t.type)) {
                EXPECT_TRUE(model.isLit(n)) << "corner normal " << n;
            } else {
                // Triangles of any type but 0 do not use corner normals. Their three slots hold
                // the last face normal's index as filler.
                EXPECT_EQ(n, static_cast<int>(model.faceNormalCount) - 1);
            }
        }
    }
}

TEST_P(ModelData, NormalsAreUnitVectorsTimes127WithStoredShadeMarks) {
    for (std::size_t i = 0; i < model.normals.size(); ++i) {
        const Normal& n = model.normals[i];
        SCOPED_TRACE(testing::Message() << "normal " << i);
        const double length = len(toVec(n.n));
        // The limits leave room for components cut to whole numbers, but not for ones rounded
        // outwards: (73, 73, 73) has length 126.4 and passes, (74, 74, 74) has 128.2 and fails.
        EXPECT_GE(length, 125.4);
        EXPECT_LE(length, 127.0);
        // In the stored block this byte is only a mark, 1 for a lit normal and 0 for the rest.
        EXPECT_EQ(n.shade, model.isLit(static_cast<int>(i)) ? 1 : 0);
    }
}

// The shade of a lit normal is bits 8 to 15 of base + sign * (light . normal); for any light
// direction of length up to 128 it must land inside the model's own bands.
TEST_P(ModelData, ShadesStayInTheModelsBandsForEveryLightDirection) {
    const ModelCase& c = GetParam();
    int lowest = 255;
    int highest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign : {-1, 1}) {
            for (int i = model.litFirst(); i < static_cast<int>(model.normalCount); ++i) {
                // The light that is brightest for this normal, along it, and the axis lights.
                const auto& n = model.normals[i].n;
                // Entry 0 is the light along the axis, entry 1 the light parallel to the normal. A
                // parallel light gives the largest dot product for its length, so it reaches the
                // ends of the band.
                std::array<std::array<int, 3>, 2> lights{};
                lights[0][axis] = 128 * sign;
                const double l = len(toVec(n));
                for (int k = 0; k < 3; ++k) {
                    // Stretches the normal to length 128. For (127, 0, 0) and sign -1 the light is
                    // (-128, 0, 0) and the dot product is -16256.
                    lights[1][k] = static_cast<int>(std::lround(sign * 128 * n[k] / l));
                }
                for (const auto& light : lights) {
                    const int s = light[0] * n[0] + light[1] * n[1] + light[2] * n[2];
                    const int shade = ((c.shadeBase + c.shadeSign * s) >> 8) & 0xFF;
                    lowest = std::min(lowest, shade);
                    highest = std::max(highest, shade);
                }
            }
        }
    }
    EXPECT_GE(lowest, c.lowestShade);
    EXPECT_LE(highest, c.highestShade);
    EXPECT_NE(highest, 0xFF);
}

TEST_P(ModelData, FaceNormalsAgreeWithWindingAndPlanes) {
    for (std::size_t p = 0; p < model.triangles.size(); ++p) {
        const Triangle& t = model.triangles[p];
        SCOPED_TRACE(testing::Message() << "triangle " << p);
        const Vec v0 = toVec(model.vertices[t.vertex[0]]);
        const Vec c = cross(sub(toVec(model.vertices[t.vertex[1]]), v0),
                            sub(toVec(model.vertices[t.vertex[2]]), v0));
        const Vec n = toVec(model.normals[t.faceNormal].n);
        // Fatal, because the cosine below divides by this length.
        ASSERT_GT(len(c), 0) << "degenerate triangle";
        // Opposite to the cross product, and within a few degrees of the triangle's own plane,
        // so that culling by the shared face normal matches the triangle.
        EXPECT_LT(dot(n, c) / (len(n) * len(c)), -std::cos(10 * 3.14159265 / 180));
        // Moving a plane by one unit changes the value by about 127, so 179 allows roughly 1.4
        // units of rounding.
        EXPECT_NEAR(static_cast<double>(t.plane), dot(n, v0), 179);
    }
}

// Neighbours in one flat face must be culled alike, so they share their face normal.
TEST_P(ModelData, CoplanarNeighboursShareTheirFaceNormal) {
    // Maps an edge to the triangles that use it. The smaller vertex comes first in the key,
    // because neighbours may walk their common edge in opposite directions: 5 to 2 and 2 to 5 both
    // land under {2, 5}.
    std::map<std::pair<int, int>, std::vector<int>> byEdge;
    for (std::size_t p = 0; p < model.triangles.size(); ++p) {
        const auto& v = model.triangles[p].vertex;
        for (int k = 0; k < 3; ++k) {
            const int a = v[k];
            const int b = v[(k + 1) % 3];
            byEdge[{std::min(a, b), std::max(a, b)}].push_back(static_cast<int>(p));
        }
    }
    // Computed from the vertices and not taken from the stored normals, since the stored ones are
    // what this test judges. Its length is twice the triangle's area.
    auto exactNormal = [&](const Triangle& t) {
        const Vec v0 = toVec(model.vertices[t.vertex[0]]);
        return cross(sub(toVec(model.vertices[t.vertex[1]]), v0),
                     sub(toVec(model.vertices[t.vertex[2]]), v0));
    };
    int pairs = 0;
    for (const auto& [edge, triangles] : byEdge) {
        // An edge on a border has one triangle, and one where several faces meet has more than
        // two. Neither names a clear pair of neighbours.
        if (triangles.size() != 2) {
            continue;
        }
        const Triangle& a = model.triangles[triangles[0]];
        const Triangle& b = model.triangles[triangles[1]];
        // The comparison multiplies by the lengths instead of dividing by them. It also needs the
        // same direction, so two triangles lying back to back are not taken for one face.
        const Vec na = exactNormal(a);
        const Vec nb = exactNormal(b);
        // Same plane: parallel normals, and every corner of one within a unit of the other's
        // plane.
        if (dot(na, nb) < len(na) * len(nb) * std::cos(0.2 * 3.14159265 / 180)) {
            continue;
        }
        // Parallel triangles can still lie at different heights. The dot product with `na` is the
        // distance times its length, so comparing it with that length means one unit.
        const Vec origin = toVec(model.vertices[a.vertex[0]]);
        bool onPlane = true;
        for (int v : b.vertex) {
            onPlane =
                onPlane && std::abs(dot(na, sub(toVec(model.vertices[v]), origin))) <= len(na);
        }
        // Overlay triangles are left out here; the marking test checks their face normal against
        // the panels.
        if (!onPlane || a.type == 254 || b.type == 254) {
            continue;
        }
        ++pairs;
        EXPECT_EQ(a.faceNormal, b.faceNormal)
            << "triangles " << triangles[0] << " and " << triangles[1];
    }
    // Without this, a model in which no pair was found would pass without a single comparison.
    EXPECT_GT(pairs, 0);
}

TEST_P(ModelData, GouraudCornersLeanTowardsTheirFace) {
    for (std::size_t p = 0; p < model.triangles.size(); ++p) {
        const Triangle& t = model.triangles[p];
        if (!isGouraud(t.type)) {
            continue;
        }
        const Vec face = toVec(model.normals[t.faceNormal].n);
        for (int corner : t.cornerNormal) {
            const Vec n = toVec(model.normals[corner].n);
            // A cosine above 0.5 keeps each corner normal within 60 degrees of the face normal.
            EXPECT_GT(dot(face, n) / (len(face) * len(n)), 0.5) << "triangle " << p;
        }
    }
}

// Seen from far away in any direction, the triangles that pass culling must be the near side
// of the model: inward-facing normals would show the far side instead.
TEST_P(ModelData, CullingShowsTheSideFacingTheViewer) {
    const Vec directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec& d : directions) {
        SCOPED_TRACE(testing::Message() << "eye along " << d[0] << " " << d[1] << " " << d[2]);
        // At 30000 units the eye is outside the model, whose vertices must all stay within 16000.
        const Vec eye = {d[0] * 30000, d[1] * 30000, d[2] * 30000};
        double visibleSum = 0;
        double hiddenSum = 0;
        int visible = 0;
        int hidden = 0;
        for (const Triangle& t : model.triangles) {
            const Vec n = toVec(model.normals[t.faceNormal].n);
            double towardsEye = 0;
            for (int v : t.vertex) {
                // Adds up the mean position of the three corners along the view direction: corners
                // at x = 3, 6 and 9 seen from +x give 6.
                towardsEye += dot(toVec(model.vertices[v]), d) / 3;
            }
            // For a face at x = 1000 with normal (127, 0, 0) the plane is 127000. An eye at x =
            // 30000 gives 3810000 and sees it, an eye at -30000 does not.
            if (dot(n, eye) > t.plane) {
                visibleSum += towardsEye;
                ++visible;
            } else {
                hiddenSum += towardsEye;
                ++hidden;
            }
        }
        // Both groups need a member, since the means below divide by their counts. Means are
        // compared because the groups differ in size.
        ASSERT_GT(visible, 0);
        ASSERT_GT(hidden, 0);
        EXPECT_GT(visibleSum / visible, hiddenSum / hidden);
    }
}

TEST_P(ModelData, EveryVertexStaysWithin16000UnitsOfTheOrigin) {
    double farthest = 0;
    for (const auto& v : model.vertices) {
        farthest = std::max(farthest, len(toVec(v)));
    }
    EXPECT_LT(farthest, 16000.0);
    EXPECT_GT(farthest, 12000.0) << "the ship is far smaller than the scene expects";
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, ModelData, testing::ValuesIn(ModelCases),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                             // Test names may not hold the dash or dot of the file names. Anything
                             // but model-a becomes ModelB, so a further model needs a name of its
                             // own here, as names must be unique.
                             return std::string(info.param.file).substr(0, 7) == "model-a"
                                        ? std::string("ModelA")
                                        : std::string("ModelB");
                         });

TEST(ShipModels, FighterFliesAlongXAndCarrierAlongY) {
    // The scripts move model A along its x axis and model B along its y axis: each ship must be
    // longest along the axis it flies.
    const Model a = readModel(data::embeddedFile("model-a.bin"));
    const Model b = readModel(data::embeddedFile("model-b.bin"));
    auto span = [](const Model& m, int axis) {
        // Both ends start at 0, so the measured range includes the origin.
        int low = 0;
        int high = 0;
        for (const auto& v : m.vertices) {
            low = std::min(low, v[axis]);
            high = std::max(high, v[axis]);
        }
        return high - low;
    };
    // These tests run without the fixture's size check, and a block that does not match its counts
    // gives no vertices.
    ASSERT_FALSE(a.vertices.empty());
    ASSERT_FALSE(b.vertices.empty());
    EXPECT_GT(span(a, 0), span(a, 1));
    EXPECT_GT(span(a, 0), 28000);
    EXPECT_GT(span(b, 1), span(b, 0));
    EXPECT_GT(span(b, 1), 22000);
}

// Model B's marking: four overlay triangles on vertices 0 to 7, drawn right after the 20
// flat-lit panel triangles at the end of the records, and lying on those panels, since an
// overlay paints over whatever was drawn before it.
TEST(ShipModels, MarkingSitsOnThePanelsDrawnJustBeforeIt) {
    const Model m = readModel(data::embeddedFile("model-b.bin"));
    // Must come before the subtractions below, which are unsigned and would wrap for fewer than 24
    // triangles.
    ASSERT_GE(m.triangles.size(), 24u);
    const std::size_t n = m.triangles.size();
    for (std::size_t p = 0; p < n; ++p) {
        // With 100 triangles the marking is records 76 to 79 and the panels are 80 to 99. The
        // equality below works both ways: no overlay elsewhere, and nothing else in this range.
        const bool inMarking = p >= n - 24 && p < n - 20;
        EXPECT_EQ(m.triangles[p].type == 254, inMarking) << "triangle " << p;
    }
    std::set<int> markingVertices;
    for (std::size_t p = n - 24; p < n - 20; ++p) {
        markingVertices.insert(m.triangles[p].vertex.begin(), m.triangles[p].vertex.end());
    }
    // Four triangles have twelve corners; the set merges the shared ones into eight vertices.
    EXPECT_EQ(markingVertices, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // One plane: the panels and the marking share a face normal, so they are culled together.
    for (std::size_t p = n - 24; p < n; ++p) {
        EXPECT_TRUE(p < n - 20 || isFlatLit(m.triangles[p].type)) << "triangle " << p;
        EXPECT_EQ(m.triangles[p].faceNormal, m.triangles[n - 1].faceNormal) << "triangle " << p;
    }
    // Every marking vertex lies in the plane of a panel triangle and inside it.
    for (int v : markingVertices) {
        const Vec point = toVec(m.vertices[v]);
        bool covered = false;
        for (std::size_t p = n - 20; p < n && !covered; ++p) {
            const Triangle& t = m.triangles[p];
            const Vec a = toVec(m.vertices[t.vertex[0]]);
            const Vec b = toVec(m.vertices[t.vertex[1]]);
            const Vec c = toVec(m.vertices[t.vertex[2]]);
            const Vec normal = cross(sub(b, a), sub(c, a));
            // The normal is not scaled to length 1, so this allows the point to be up to 2 units
            // off the panel's plane.
            if (std::abs(dot(normal, sub(point, a))) > len(normal) * 2) {
                continue;
            }
            // Each value is positive when the point lies on the inner side of that edge. The
            // normal comes from the same winding, so the signs hold for either turning direction,
            // and a point exactly on an edge gives 0 and counts as inside.
            const double ab = dot(cross(sub(b, a), sub(point, a)), normal);
            const double bc = dot(cross(sub(c, b), sub(point, b)), normal);
            const double ca = dot(cross(sub(a, c), sub(point, c)), normal);
            covered = ab >= 0 && bc >= 0 && ca >= 0;
        }
        EXPECT_TRUE(covered) << "marking vertex " << v << " is off the panels";
    }
}

}  // namespace
