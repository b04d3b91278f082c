// The mesh stages on small models: matrix and eye point, culling, projection and its marks,
// and the lazily filled light cache with its shades.
#include <gtest/gtest.h>

#include <memory>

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
