// Loading model blocks, rejecting broken ones, and selecting the current model.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "data/embedded.h"
#include "model_fixture.h"
#include "render/model.h"
#include "render/model_format.h"

namespace {

using render::ModelLoad;

// Builds a fresh block on the heap for loadModel to fill, so no test sees counts or run-time bytes
// left by another. The caller owns it and has to keep it alive as long as a ModelSet made from it
// by selectModel, because that set's views point into the block's own records.
std::unique_ptr<render::ModelBlock> emptyBlock() {
    return std::make_unique<render::ModelBlock>();
}

TEST(Model, LoadsTheCubeFixture) {
    const fixture::Model cube = fixture::cube();
    auto block = emptyBlock();
    ASSERT_EQ(render::loadModel(*block, cube.bytes()), ModelLoad::Ok);
    EXPECT_EQ(block->vertexCount, 8u);
    EXPECT_EQ(block->polygonCount, 12u);
    EXPECT_EQ(block->faceNormalCount, 6u);
    EXPECT_EQ(block->litFirst, 0u);  // stored as 4 * 0 - 3, wrapped
    // The lit range runs from litFirst to the last normal: 14 normals less 0 leaves 14, the six
    // faces and the eight corners.
    EXPECT_EQ(block->litCount, 14u);
    EXPECT_EQ(block->vertices[7].x, 1000);
    EXPECT_EQ(block->vertices[0].z, -1000);
    EXPECT_EQ(block->normals[1].nx, -127);
    EXPECT_EQ(block->polygons[11].type, 0);
    EXPECT_EQ(block->polygons[0].type, 255);
    // Triangle 11 is the second half of the ring 0, 2, 3, 1, so its corners are 0, 3, 1, and
    // corner normals start at index 6.
    EXPECT_EQ(block->polygonNormals[11].cornerNormal[2], 6 + 1);
    EXPECT_EQ(block->planes[5], 127000);
}

// One way to spoil a model: breakIt edits a fresh cube before it is encoded, so the bytes are well
// formed in length and loadModel has to notice the bad content itself.
struct BrokenCase {
    const char* what;
    std::function<void(fixture::Model&)> breakIt;
    ModelLoad expected;
};

TEST(Model, RejectsBlocksThatBreakTheInvariants) {
    // Most bad values sit right at a limit. Vertex 8 follows the last index 7, and face normal 6
    // does exist as a corner normal but is not below faceNormalCount.
    const BrokenCase cases[] = {
        {"vertex index past the count", [](fixture::Model& m) { m.triangles[3].vertex[1] = 8; },
         ModelLoad::VertexOutOfRange},
        {"face normal beyond the face normals",
         [](fixture::Model& m) { m.triangles[0].faceNormal = 6; }, ModelLoad::FaceNormalOutOfRange},
        {"Gouraud corner outside the lit range",
         [](fixture::Model& m) {
             // With the lit range starting at 6, a flat lit triangle would already fail on its
             // face normal. Making every type 0 leaves corner normal 5, one below the range, as
             // the single fault.
             m.litFirst = 6;
             for (auto& t : m.triangles) {
                 t.type = 0;
             }
             m.triangles[10].cornerNormal[0] = 5;
         },
         ModelLoad::ShadedNormalNotLit},
        {"flat-lit face normal outside the lit range", [](fixture::Model& m) { m.litFirst = 6; },
         ModelLoad::ShadedNormalNotLit},
        {"more face normals than normals",
         [](fixture::Model& m) {
             // The triangles now name missing normals too, so the expected result also shows that
             // the counts are checked before the triangle indices.
             m.normals.resize(5);
             m.faceNormalCount = 6;
             m.litFirst = 5;
         },
         ModelLoad::TooManyFaceNormals},
        {"more face normals than faceDots holds",
         [](fixture::Model& m) {
             // One above the 1600 face normals that still load. The normal count grows along with
             // it, so the face normals do not outnumber the normals here.
             m.normals.resize(1601, {0, 0, 127});
             m.faceNormalCount = 1601;
         },
         ModelLoad::TooManyFaceNormals},
        {"more vertices than the projection holds",
         [](fixture::Model& m) {
             // The added vertices belong to no triangle, which leaves the count of 1201 as the
             // only thing wrong; 1200 is still accepted.
             m.vertices.resize(1201, {0, 0, 0});
         },
         ModelLoad::TooManyVertices},
        {"lit range past the last normal", [](fixture::Model& m) { m.litFirst = 15; },
         ModelLoad::BadLitRange},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Model model = fixture::cube();
        c.breakIt(model);
        auto block = emptyBlock();
        EXPECT_EQ(render::loadModel(*block, model.bytes()), c.expected);
        // A refused block has to read as an empty model, so that code looping over its counts
        // touches nothing.
        EXPECT_EQ(block->vertexCount, 0u);
        EXPECT_EQ(block->polygonCount, 0u);
    }
}

TEST(Model, RejectsWrongLengthsAndCounts) {
    const std::vector<std::uint8_t> good = fixture::cube().bytes();
    auto block = emptyBlock();
    EXPECT_EQ(render::loadModel(*block, {}), ModelLoad::Truncated);
    // The header takes 24 bytes, six 32-bit fields, so 23 bytes end inside it; the next case has a
    // whole header but lacks the last byte of the arrays.
    EXPECT_EQ(render::loadModel(*block, std::span(good).first(23)), ModelLoad::Truncated);
    EXPECT_EQ(render::loadModel(*block, std::span(good).first(good.size() - 1)),
              ModelLoad::Truncated);
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(render::loadModel(*block, longer), ModelLoad::TrailingBytes);
    // A polygon count so large that a 32-bit size would wrap back to a small number.
    std::vector<std::uint8_t> huge = good;
    // Bytes 4 to 7 are the little-endian polygon count, here 0x40000000. Each polygon takes 8 + 4
    // + 8 bytes over three arrays, and each array's size would wrap to 0 in 32 bits. The block
    // would then seem to need 24 + 48 + 56 = 128 bytes, and the 368 given would count as trailing
    // bytes instead of truncated.
    huge[4] = 0x00;
    huge[5] = 0x00;
    huge[6] = 0x00;
    huge[7] = 0x40;
    EXPECT_EQ(render::loadModel(*block, huge), ModelLoad::Truncated);
}

TEST(Model, BuiltInModelsLoad) {
    auto a = emptyBlock();
    auto b = emptyBlock();
    ASSERT_EQ(render::loadModel(*a, data::embeddedFile("model-a.bin")), ModelLoad::Ok);
    ASSERT_EQ(render::loadModel(*b, data::embeddedFile("model-b.bin")), ModelLoad::Ok);
    // In both models the lit normals reach up to the last normal, with no unlit ones after them.
    EXPECT_EQ(a->litFirst + a->litCount, a->normalCount);
    EXPECT_EQ(b->litFirst + b->litCount, b->normalCount);
}

TEST(Model, SelectLeavesRunTimeBytesAlone) {
    auto block = emptyBlock();
    ASSERT_EQ(render::loadModel(*block, fixture::cube().bytes()), ModelLoad::Ok);
    // Shade and visible are written while drawing, not by selection. Setting them between load and
    // select shows that switching models keeps shades already computed.
    block->normals[7].shade = 0x55;
    block->polygons[2].visible = 1;
    render::ModelSet current;
    render::selectModel(current, *block, render::ModelBShading);
    EXPECT_EQ(current.vertexCount, 8u);
    EXPECT_EQ(current.polygonCount, 12u);
    EXPECT_EQ(current.faceNormalCount, 6u);
    EXPECT_EQ(current.litCount, 14u);
    // Sign -1 subtracts the light product from the base, so a normal facing the light gets a
    // darker shade.
    EXPECT_EQ(current.shadeSign, -1);
    EXPECT_EQ(current.shadeBase, 0x6000);
    EXPECT_EQ(current.polygons.size(), 12u);
    EXPECT_EQ(current.normals[7].shade, 0x55);
    EXPECT_EQ(current.polygons[2].visible, 1);
    current.normals[3].shade = 9;  // the views write the block itself
    EXPECT_EQ(block->normals[3].shade, 9);
}

// The header and array offsets of blocks with the two ship models' published counts.
TEST(ModelFormat, LayoutAndLitRangeMatchThePublishedBlocks) {
    // The layout lists the byte offsets of vertices, normals, polygon normals, planes and
    // polygons, then the block's size. In the first case 24 + 712 * 6 = 4296, and 4296 + 1161 * 4
    // = 8940.
    struct LayoutCase {
        std::uint32_t vertices, polygons, normals, litFirst, litCount;
        std::uint32_t litNormalBytes, litNormalStart;
        render::ModelLayout layout;
    };
    const LayoutCase cases[] = {
        {712, 1164, 1161, 393, 768, 3072, 1569, {24, 4296, 8940, 18252, 22908, 32220}},
        {1178, 2253, 2279, 1290, 989, 3956, 5157, {24, 7092, 16208, 34232, 43244, 61268}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertices << " vertices");
        // The face normal count can stay 0 because no offset depends on it; the two lit fields are
        // filled in by setLitNormals.
        render::ModelHeader header{c.vertices, c.polygons, 0, c.normals, 0, 0};
        render::setLitNormals(header, c.litFirst, c.litCount);
        // The lit range is stored in bytes: 768 normals of 4 bytes give 3072, and the start is 4 *
        // 393 - 3 = 1569. The readers below have to undo both.
        EXPECT_EQ(header.litNormalBytes, c.litNormalBytes);
        EXPECT_EQ(header.litNormalStart, c.litNormalStart);
        EXPECT_EQ(render::firstLitNormal(header), c.litFirst);
        EXPECT_EQ(render::litNormalCount(header), c.litCount);
        const render::ModelLayout layout = render::modelLayout(header);
        EXPECT_EQ(layout.vertices, c.layout.vertices);
        EXPECT_EQ(layout.normals, c.layout.normals);
        EXPECT_EQ(layout.polygonNormals, c.layout.polygonNormals);
        EXPECT_EQ(layout.planes, c.layout.planes);
        EXPECT_EQ(layout.polygons, c.layout.polygons);
        EXPECT_EQ(layout.blockBytes, c.layout.blockBytes);
    }
}

// One record of each kind, with values whose bytes all differ, so that a field written at the
// wrong place or in the wrong byte order shows.
TEST(ModelFormat, EncodesEveryFieldInItsStoredPlace) {
    // Negative values are included to show that the sign survives: -2 is stored as FE FF, and the
    // plane -0x13141516 as EA EA EB EC, lowest byte first.
    const render::Vertex vertices[] = {{-2, 0x0304, 0x0506}};
    const raster::NormalRecord normals[] = {{0x07, -8, 0x09, 0x0A}};
    const raster::PolygonNormalRecord polygonNormals[] = {{0x0B0C, {0x0D0E, 0x0F10, 0x1112}}};
    const std::int32_t planes[] = {-0x13141516};
    const raster::PolygonRecord polygons[] = {{0x17, 0x18, {0x191A, 0x1B1C, 0x1D1E}}};
    const std::vector<std::uint8_t> block =
        render::encodeModelBlock({vertices, normals, polygonNormals, planes, polygons}, 1, 0);
    const std::vector<std::uint8_t> expected = {
        1,    0,    0,    0,    1,    0,    0,    0,    1,    0,    0,    0,     // counts
        1,    0,    0,    0,    4,    0,    0,    0,    0xFD, 0xFF, 0xFF, 0xFF,  // lit 0..0
        0xFE, 0xFF, 0x04, 0x03, 0x06, 0x05,                                      // vertex
        0x07, 0xF8, 0x09, 0x0A,                                                  // normal
        0x0C, 0x0B, 0x0E, 0x0D, 0x10, 0x0F, 0x12, 0x11,                          // polygon normal
        0xEA, 0xEA, 0xEB, 0xEC,                                                  // plane
        0x17, 0x18, 0x1A, 0x19, 0x1C, 0x1B, 0x1E, 0x1D,                          // polygon
    };
    EXPECT_EQ(block, expected);

    const render::ModelHeader header = render::readModelHeader(block);
    const render::ModelLayout layout = render::modelLayout(header);
    // The reads below take their offsets from this layout, so a wrong size stops the test before
    // they run.
    ASSERT_EQ(layout.blockBytes, block.size());
    // Reading the same bytes back ties the readers to the encoder, with signed fields and the last
    // corner normal among the values checked.
    EXPECT_EQ(render::readVertex(block, layout, 0).x, -2);
    EXPECT_EQ(render::readNormal(block, layout, 0).nx, -8);
    EXPECT_EQ(render::readPolygonNormal(block, layout, 0).cornerNormal[2], 0x1112);
    EXPECT_EQ(render::readPlane(block, layout, 0), -0x13141516);
    EXPECT_EQ(render::readPolygon(block, layout, 0).vertex[0], 0x191A);
}

}  // namespace
