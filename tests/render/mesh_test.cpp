// The mesh stages on small models: matrix and eye point, culling, projection and its marks,
// and the lazily filled light cache with its shades.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "data/embedded.h"
#include "model_fixture.h"
#include "render/mesh.h"

namespace {

using render::Vec3;

const scene::TrigTables& trig() {
    static const scene::TrigTables tables = [] {
        scene::TrigTables t;
        EXPECT_TRUE(scene::loadTrigTables(t, data::embeddedFile("sine.bin"),
                                          data::embeddedFile("tangent.bin")));
        return t;
    }();
    return tables;
}

// One model made current, with the mesh state around it.
struct Mesh {
    std::unique_ptr<render::ModelBlock> block = std::make_unique<render::ModelBlock>();
    render::ModelSet model;
    render::ObjectRotation rotation;
    render::EyePoint eye;
    render::LightCache light;
    std::unique_ptr<render::WorkingArrays> work = std::make_unique<render::WorkingArrays>();

    explicit Mesh(const fixture::Model& m,
                  render::ShadeParameters shading = render::ModelAShading) {
        EXPECT_EQ(render::loadModel(*block, m.bytes()), render::ModelLoad::Ok);
        render::selectModel(model, *block, shading);
    }
    // Identity rotation (the ship's heading equal to the camera's pitch, no yaw or roll).
    void faceCamera() {
        render::setObjectRotation(rotation, trig(), 0, 0, 0);
        render::computeEyePoint(eye, rotation, trig());
    }
};

TEST(Mesh, AlignedShipGivesIdentityAndEyeOnTheAxis) {
    render::ObjectRotation r;
    // The ship's heading equal to the camera's pitch, camera yaw and roll 0.
    render::setObjectRotation(r, trig(), static_cast<scene::Angle>(300 - 300), 0, 0);
    const std::array<std::array<std::int32_t, 3>, 3> identity{
        {{16384, 0, 0}, {0, 16384, 0}, {0, 0, 16384}}};
    EXPECT_EQ(r.m, identity);
    render::EyePoint eye;
    render::computeEyePoint(eye, r, trig());
    EXPECT_EQ(eye.x, 0);
    EXPECT_EQ(eye.y, 0);
    EXPECT_EQ(eye.z, -30000);
}

TEST(Mesh, ObjectMatrixMatchesTheCameraRotationOfModelVectors) {
    // M applied to a model vector must agree, to fixed-point error, with rotating it by the
    // camera rotation R(alpha, beta, gamma) used for world vectors.
    const int angles[][3] = {{100, -300, 50}, {700, 200, -900}, {-1500, 1024, 333}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        render::ObjectRotation r;
        render::setObjectRotation(r, trig(), a[0], a[1], a[2]);
        render::CameraRotation c;
        render::setCameraRotation(c, trig(), a[0], a[1], a[2]);
        const Vec3 v{12000, -7000, 3000};
        const Vec3 expected = render::rotateToCamera(c, v);
        for (int row = 0; row < 3; ++row) {
            const std::int64_t got =
                (std::int64_t{r.m[row][0]} * v[0] + std::int64_t{r.m[row][1]} * v[1] +
                 std::int64_t{r.m[row][2]} * v[2]) >>
                14;
            EXPECT_NEAR(static_cast<double>(got), expected[static_cast<std::size_t>(row)], 8.0);
        }
    }
}

TEST(Mesh, CullingKeepsOnlyFacesTowardsTheEye) {
    Mesh mesh(fixture::cube());
    mesh.faceCamera();
    render::cullPolygons(*mesh.work, mesh.model, mesh.eye);
    for (std::size_t p = 0; p < 12; ++p) {
        SCOPED_TRACE(p);
        // The eye sits at z = -30000: only the -z face (triangles 10 and 11) faces it.
        EXPECT_EQ(mesh.model.polygons[p].visible, p >= 10 ? 1 : 0);
    }
    for (std::size_t v = 0; v < 8; ++v) {
        EXPECT_EQ(mesh.work->vertexNeeded[v], (v & 4) == 0 ? 1 : 0) << v;
    }
}

TEST(Mesh, PlaneThroughTheEyePointIsNotVisible) {
    fixture::Model m = fixture::cube();
    // faceDots of the -z normal is 30000 * 127; D equal to it is "not in front", one less is.
    m.triangles[10].plane = 30000 * 127;
    m.triangles[11].plane = 30000 * 127 - 1;
    Mesh mesh(m);
    mesh.faceCamera();
    render::cullPolygons(*mesh.work, mesh.model, mesh.eye);
    EXPECT_EQ(mesh.work->faceDots[5], 30000 * 127);
    EXPECT_EQ(mesh.model.polygons[10].visible, 0);
    EXPECT_EQ(mesh.model.polygons[11].visible, 1);
}

// Single triangles on chosen vertices, with a plane constant that makes each visible.
fixture::Model probe(std::vector<render::Vertex> vertices) {
    fixture::Model m;
    m.vertices = std::move(vertices);
    m.normals = {{0, 0, -127}};
    m.faceNormalCount = 1;
    for (std::uint16_t i = 0; i + 2u < m.vertices.size(); i += 3) {
        m.triangles.push_back(
            {17,
             {i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2)},
             0,
             {0, 0, 0},
             0});
    }
    return m;
}

TEST(Mesh, ProjectionPlacesAndMarksVertices) {
    // Identity rotation and objectDepth 25600: row = y / 100 + 117, column = x / 100 + 160.
    Mesh mesh(probe({{0, 0, 0},
                     {0, -11700, 0},
                     {0, -11600, 0},
                     {0, 11600, 0},
                     {0, 11700, 0},
                     {15900, 0, 0},
                     {-100, 100, 2000},
                     {-16000, 0, 0},
                     {0, 0, 0}}));
    mesh.faceCamera();
    render::cullPolygons(*mesh.work, mesh.model, mesh.eye);
    render::projectVertices(*mesh.work, mesh.model, mesh.rotation, 0, 0, 25600);
    const raster::ProjectedVertices& p = mesh.work->projected;
    struct Expected {
        int vertex, column, row, depth;
    };
    const Expected cases[] = {
        {0, 160, 117, 32768},           // the model origin lands on the centre
        {1, 160 | 0x4000, 0, 32768},    // row 0 is marked
        {2, 160, 1, 32768},             // row 1 is not
        {3, 160, 233, 32768},           // row 233 is not
        {4, 160 | 0x4000, 234, 32768},  // row 234 is
        {5, 319, 117, 32768},
        // Depth 2000 halves to 1000: den = 27600, and the column truncates towards zero.
        {6, 160 + (-100 * 256) / 27600, 117 + (100 * 256) / 27600, 33768},
        {7, 0, 117, 32768},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.vertex);
        EXPECT_EQ(p.screenX[static_cast<std::size_t>(e.vertex)], e.column);
        EXPECT_EQ(p.screenY[static_cast<std::size_t>(e.vertex)], e.row);
        EXPECT_EQ(p.depth[static_cast<std::size_t>(e.vertex)], e.depth);
    }
    // With offsets the object's own camera-space position (times 256) moves it on the screen.
    render::projectVertices(*mesh.work, mesh.model, mesh.rotation, 256 * 1000, -256 * 2000, 25600);
    EXPECT_EQ(p.screenX[0], 160 + 10);
    EXPECT_EQ(p.screenY[0], 117 - 20);
}

TEST(Mesh, ProjectionSkipsVerticesNoVisibleTriangleUses) {
    Mesh mesh(fixture::cube());
    mesh.faceCamera();
    render::cullPolygons(*mesh.work, mesh.model, mesh.eye);
    mesh.work->projected.screenX[7] = 4242;  // vertex 7 is on the back face only
    render::projectVertices(*mesh.work, mesh.model, mesh.rotation, 0, 0, 100000);
    EXPECT_EQ(mesh.work->projected.screenX[7], 4242);
    EXPECT_NE(mesh.work->projected.screenX[0], 0);
}

TEST(Mesh, VertexAtOrBehindTheCameraPlaneDropsItsTriangles) {
    // Depth -20000 halves to -10000, so den = 2 * -10000 + 20000 = 0 for vertex 2.
    Mesh mesh(probe({{0, 0, 0},
                     {1000, 0, 0},
                     {0, 1000, -20000},
                     {0, 0, 0},
                     {-1000, 0, 0},
                     {0, -1000, 0},
                     {0, 0, 0},
                     {0, 1000, -20000},
                     {500, 500, -30000}}));
    mesh.faceCamera();
    render::cullPolygons(*mesh.work, mesh.model, mesh.eye);
    ASSERT_EQ(mesh.model.polygons[0].visible, 1);
    render::projectVertices(*mesh.work, mesh.model, mesh.rotation, 0, 0, 20000);
    EXPECT_EQ(mesh.model.polygons[0].visible, 0);  // uses the vertex with den 0
    EXPECT_EQ(mesh.model.polygons[1].visible, 1);  // untouched
    EXPECT_EQ(mesh.model.polygons[2].visible, 0);  // den 0 and below
    // The untouched triangle's vertices are projected as usual.
    EXPECT_EQ(mesh.work->projected.screenX[4], 160 - 12);
}

// The column and row of a vertex whose numerators are x and y, by C++ integer division, with
// the mark of a row outside 1 to 233.
std::pair<std::int32_t, std::int32_t> screenPosition(std::int32_t x, std::int32_t y,
                                                     std::int32_t den) {
    std::int32_t column = fixed::add32(x / den, 160);
    const std::int32_t row = fixed::add32(y / den, 117);
    if (row <= 0 || row >= raster::SceneRows) {
        column |= 0x4000;
    }
    return {column, row};
}

TEST(Mesh, ProjectionDividesAsIntegerDivisionDoes) {
    // The model origin under the identity: the numerators are the offsets, den the depth.
    Mesh mesh(probe({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    mesh.faceCamera();
    render::cullPolygons(*mesh.work, mesh.model, mesh.eye);
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t x, y, den;
    };
    const Case cases[] = {
        {7, -7, 2},                                      // truncated towards zero on both sides
        {-1, 1, 2},                                      // small quotients of either sign are 0
        {Min, Max, 1},                                   // den 1 keeps the extremes (and 160 wraps)
        {49, -98, 49},                                   // exact, where 1 / 49 in double is low
        {3 * 700001, -3 * 700001, 700001},               // exact multiples
        {3 * 700001 - 1, -3 * 700001 + 1, 700001},       // one short of them
        {Max, Min, 1 << 30},                             // 1.99999... and exactly -2
        {Max, Min + 1, Max},                             // 1 and -1 at the largest den
        {Max - 1, Min, Max},                             // 0.99999... and -1.00000...
        {Max, Min, 46341},                               // quotients about 46340 with remainders
        {65537 * 32767 - 1, -65537 * 32767 + 1, 65537},  // 32767 minus a sliver
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " / " << c.den);
        render::projectVertices(*mesh.work, mesh.model, mesh.rotation, c.x, c.y, c.den);
        const auto [column, row] = screenPosition(c.x, c.y, c.den);
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_EQ(mesh.work->projected.screenX[v], column);
            EXPECT_EQ(mesh.work->projected.screenY[v], row);
            EXPECT_EQ(mesh.work->projected.depth[v], 32768);
        }
    }
}

// Reports how many entries differ, and the first of them.
template <typename T, std::size_t N>
void expectSameEntries(const std::array<T, N>& got, const std::array<T, N>& wanted,
                       const char* name) {
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (got[i] != wanted[i]) {
            first = differing == 0 ? i : first;
            ++differing;
        }
    }
    if (differing != 0) {
        ADD_FAILURE() << name << ": " << differing << " entries differ, the first at " << first
                      << ": " << +got[first] << " instead of " << +wanted[first];
    }
}

// A model of random geometry: vertices over the whole i16 range, normals over the whole i8
// range, planes over the whole i32 range, so that about half the triangles face any eye.
fixture::Model randomModel(std::mt19937& random, std::uint32_t vertexCount,
                           std::uint32_t faceNormalCount, std::uint32_t polygonCount) {
    const auto uniform = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    fixture::Model m;
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        m.vertices.push_back({static_cast<std::int16_t>(uniform(-32768, 32767)),
                              static_cast<std::int16_t>(uniform(-32768, 32767)),
                              static_cast<std::int16_t>(uniform(-32768, 32767))});
    }
    for (std::uint32_t i = 0; i < faceNormalCount; ++i) {
        m.normals.push_back({static_cast<std::int8_t>(uniform(-128, 127)),
                             static_cast<std::int8_t>(uniform(-128, 127)),
                             static_cast<std::int8_t>(uniform(-128, 127))});
    }
    m.faceNormalCount = faceNormalCount;
    for (std::uint32_t p = 0; p < polygonCount; ++p) {
        const auto corner = [&] { return static_cast<std::uint16_t>(uniform(0, vertexCount - 1)); };
        m.triangles.push_back({17,
                               {corner(), corner(), corner()},
                               static_cast<std::uint16_t>(uniform(0, faceNormalCount - 1)),
                               {0, 0, 0},
                               static_cast<std::int32_t>(uniform(-2147483648LL, 2147483647LL))});
    }
    return m;
}

// The two stages one vertex and one triangle at a time, in plain 64-bit arithmetic wrapped to
// 32 bits where the results are defined to wrap.
void referenceCull(render::WorkingArrays& work, render::ModelSet& model,
                   const render::EyePoint& eye) {
    for (std::uint32_t i = 0; i < model.faceNormalCount; ++i) {
        const raster::NormalRecord& n = model.normals[i];
        work.faceDots[i] = static_cast<std::int32_t>(
            std::int64_t{eye.x} * n.nx + std::int64_t{eye.y} * n.ny + std::int64_t{eye.z} * n.nz);
    }
    for (std::uint32_t v = 0; v < model.vertexCount; ++v) {
        work.vertexNeeded[v] = 0;
    }
    for (std::uint32_t p = 0; p < model.polygonCount; ++p) {
        const std::int64_t d = model.planes[p];
        const std::int64_t dot = work.faceDots[model.polygonNormals[p].faceNormal];
        const bool isVisible = static_cast<std::int32_t>(d - dot) < 0;
        model.polygons[p].visible = isVisible ? 1 : 0;
        for (const std::uint16_t v : model.polygons[p].vertex) {
            work.vertexNeeded[v] |= isVisible ? 1 : 0;
        }
    }
}

void referenceProject(render::WorkingArrays& work, render::ModelSet& model,
                      const render::ObjectRotation& rotation, std::int32_t offsetX,
                      std::int32_t offsetY, std::int32_t objectDepth) {
    std::vector<bool> isBehind(model.vertexCount);
    for (std::uint32_t i = 0; i < model.vertexCount; ++i) {
        if (work.vertexNeeded[i] != 1) {
            continue;
        }
        const render::Vertex& v = model.vertices[i];
        const auto dot = [&](std::size_t r) {
            const auto& m = rotation.m[r];
            return std::int64_t{m[0]} * v.x + std::int64_t{m[1]} * v.y + std::int64_t{m[2]} * v.z;
        };
        const std::int64_t halfDepth = dot(2) >> 15;
        work.projected.depth[i] = static_cast<std::int32_t>(halfDepth + 32768);
        const auto x = static_cast<std::int32_t>((dot(0) >> 6) + offsetX);
        const auto y = static_cast<std::int32_t>((dot(1) >> 6) + offsetY);
        const auto den = static_cast<std::int32_t>(2 * halfDepth + objectDepth);
        isBehind[i] = den <= 0;
        if (isBehind[i]) {
            work.projected.screenX[i] = 0x4000;
            work.projected.screenY[i] = 0;
        } else {
            std::tie(work.projected.screenX[i], work.projected.screenY[i]) =
                screenPosition(x, y, den);
        }
    }
    for (raster::PolygonRecord& polygon : model.polygons) {
        for (const std::uint16_t v : polygon.vertex) {
            if (polygon.visible != 0 && isBehind[v]) {
                polygon.visible = 0;
            }
        }
    }
}

TEST(Mesh, CullingAndProjectionMatchThePlainFormulasOnRandomModels) {
    std::mt19937 random(20240611);
    const auto uniform = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    struct Size {
        std::uint32_t vertices, faceNormals, polygons;
    };
    // Counts on and off every multiple the stages work in, with few triangles (most vertices
    // unused) and many (few unused); one working set for all, so that a smaller model follows
    // a larger one's marks.
    const Size sizes[] = {{1200, 1600, 3072}, {1, 1, 1},  {5, 3, 2},          {17, 6, 9},
                          {1001, 203, 300},   {16, 4, 8}, {1199, 1599, 3071}, {700, 50, 60}};
    auto work = std::make_unique<render::WorkingArrays>();
    auto expected = std::make_unique<render::WorkingArrays>();
    for (const Size& size : sizes) {
        Mesh mesh(randomModel(random, size.vertices, size.faceNormals, size.polygons));
        for (raster::NormalRecord& n : mesh.model.normals) {
            n.shade = static_cast<std::uint8_t>(uniform(0, 255));  // must not count
        }
        for (int frame = 0; frame < 8; ++frame) {
            SCOPED_TRACE(testing::Message() << size.vertices << " vertices, frame " << frame);
            // Half the frames with the eye of a real rotation, half anywhere.
            const auto angle = [&] { return static_cast<int>(uniform(-32768, 32767)); };
            render::setObjectRotation(mesh.rotation, trig(), angle(), angle(), angle());
            render::computeEyePoint(mesh.eye, mesh.rotation, trig());
            if (frame % 2 == 1) {
                mesh.eye = {static_cast<std::int32_t>(uniform(-2147483648LL, 2147483647LL)),
                            static_cast<std::int32_t>(uniform(-2147483648LL, 2147483647LL)),
                            static_cast<std::int32_t>(uniform(-2147483648LL, 2147483647LL))};
            }
            // Near depths put some vertices behind the camera plane (2 * halfDepth reaches
            // about -98000), far ones none.
            const auto objectDepth = static_cast<std::int32_t>(
                frame % 4 < 2 ? uniform(0, 100000) : uniform(100000, 2147483647LL));
            const auto offsetX = static_cast<std::int32_t>(uniform(-2147483648LL, 2147483647LL));
            const auto offsetY =
                static_cast<std::int32_t>(frame % 3 == 0 ? 0 : uniform(-1000000, 1000000));

            // Both write the model's visible bytes: the reference's are kept aside, and the
            // records restored for the stages under test.
            *expected = *work;
            const std::vector<raster::PolygonRecord> before(mesh.model.polygons.begin(),
                                                            mesh.model.polygons.end());
            referenceCull(*expected, mesh.model, mesh.eye);
            referenceProject(*expected, mesh.model, mesh.rotation, offsetX, offsetY, objectDepth);
            const std::vector<raster::PolygonRecord> wanted(mesh.model.polygons.begin(),
                                                            mesh.model.polygons.end());
            std::copy(before.begin(), before.end(), mesh.model.polygons.begin());
            render::cullPolygons(*work, mesh.model, mesh.eye);
            render::projectVertices(*work, mesh.model, mesh.rotation, offsetX, offsetY,
                                    objectDepth);

            expectSameEntries(work->faceDots, expected->faceDots, "faceDots");
            expectSameEntries(work->vertexNeeded, expected->vertexNeeded, "vertexNeeded");
            expectSameEntries(work->projected.screenX, expected->projected.screenX, "screenX");
            expectSameEntries(work->projected.screenY, expected->projected.screenY, "screenY");
            expectSameEntries(work->projected.depth, expected->projected.depth, "depth");
            std::size_t differing = 0;
            for (std::size_t p = 0; p < wanted.size(); ++p) {
                const raster::PolygonRecord& got = mesh.model.polygons[p];
                differing += got.visible != wanted[p].visible || got.type != wanted[p].type ||
                             got.vertex != wanted[p].vertex;
            }
            EXPECT_EQ(differing, 0u) << "triangle records differ";
        }
    }
}

TEST(Mesh, LightCacheIsFilledOnceUntilInvalidated) {
    fixture::Model m = fixture::cube();
    m.litFirst = 6;  // the face normals are not lit: their shade bytes must stay as they are
    for (auto& t : m.triangles) {
        t.type = 0;
    }
    Mesh mesh(m);
    mesh.faceCamera();
    mesh.model.normals[2].shade = 0x33;
    // With the identity the model-space light is the camera-space one scaled to about 128.
    render::prepareLighting(mesh.light, mesh.model, mesh.rotation, trig(), {16377, 0, 0});
    EXPECT_TRUE(mesh.light.valid);
    EXPECT_EQ(mesh.light.lx, 127);
    EXPECT_EQ(mesh.light.ly, 0);
    EXPECT_EQ(mesh.light.lz, 0);
    for (std::size_t n = 6; n < 14; ++n) {
        EXPECT_EQ(mesh.model.normals[n].shade, 0xFF) << n;
    }
    EXPECT_EQ(mesh.model.normals[2].shade, 0x33);

    // s = 127 * 73 = 9271 for a corner facing +x: 0xA000 + 9271 has high byte 196.
    EXPECT_EQ(render::normalShade(mesh.model, mesh.light, 7), 196);
    EXPECT_EQ(render::normalShade(mesh.model, mesh.light, 6), (0xA000 - 9271) >> 8);

    // A valid cache ignores a new light vector, and computed shades stay.
    render::prepareLighting(mesh.light, mesh.model, mesh.rotation, trig(), {-16377, 0, 0});
    EXPECT_EQ(mesh.light.lx, 127);
    EXPECT_EQ(mesh.model.normals[7].shade, 196);
    const render::LightCache before = mesh.light;
    mesh.light.lx = -127;  // a changed cache must not recolour a normal already computed
    EXPECT_EQ(render::normalShade(mesh.model, mesh.light, 7), 196);
    mesh.light = before;

    render::invalidateLighting(mesh.light);
    render::prepareLighting(mesh.light, mesh.model, mesh.rotation, trig(), {-16377, 0, 0});
    EXPECT_EQ(mesh.light.lx, -128);  // floored: -16377 * 16384 >> 21
    EXPECT_EQ(mesh.model.normals[7].shade, 0xFF);
    EXPECT_EQ(render::normalShade(mesh.model, mesh.light, 7), (0xA000 - 128 * 73) >> 8);
}

TEST(Mesh, ModelBShadesDarkenTowardsTheLight) {
    Mesh mesh(fixture::cube(), render::ModelBShading);
    mesh.faceCamera();
    render::prepareLighting(mesh.light, mesh.model, mesh.rotation, trig(), {0, 0, -16377});
    EXPECT_EQ(mesh.light.lz, -128);
    // Normal 5 (0, 0, -127) faces the light: 0x6000 - 128 * 127 = 8320, high byte 32.
    EXPECT_EQ(render::normalShade(mesh.model, mesh.light, 5), 32);
    EXPECT_EQ(render::normalShade(mesh.model, mesh.light, 4), (0x6000 + 128 * 127) >> 8);
}

}  // namespace
