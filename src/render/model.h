// The ship models: the validating loader of their stored blocks (model_format.h) into fixed
// storage, and the current-model record that the mesh stages and the filler work on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "raster/raster.h"
#include "render/model_format.h"

namespace render {

// One model decoded from its block. Geometry is constant after loading; the shade bytes of
// the normals and the visible bytes of the polygons are rewritten at run time.
struct ModelBlock {
    std::uint32_t vertexCount = 0;
    std::uint32_t polygonCount = 0;
    std::uint32_t faceNormalCount = 0;
    std::uint32_t normalCount = 0;
    std::uint32_t litFirst = 0;  // first normal whose shade is looked up
    std::uint32_t litCount = 0;  // the lit normals run from litFirst to the last normal
    std::array<Vertex, MaxVertices> vertices{};
    std::array<raster::NormalRecord, MaxNormals> normals{};
    std::array<raster::PolygonNormalRecord, MaxPolygons> polygonNormals{};
    std::array<std::int32_t, MaxPolygons> planes{};  // D: the triangle faces E when n.E > D
    std::array<raster::PolygonRecord, MaxPolygons> polygons{};
};

enum class ModelLoad {
    Ok,
    Truncated,             // shorter than the header or than its counts say
    TrailingBytes,         // longer than its counts say
    TooManyVertices,       // more than the working arrays hold
    TooManyFaceNormals,    // more than faceDots holds, or more than there are normals
    TooManyNormals,        // more than the storage holds
    TooManyPolygons,       // more than the storage holds
    BadLitRange,           // the lit normals do not end at the last normal
    VertexOutOfRange,      // a polygon names a vertex beyond vertexCount
    FaceNormalOutOfRange,  // a polygon's face normal is not below faceNormalCount
    ShadedNormalNotLit,    // a normal whose shade is looked up lies outside the lit range
};

// Decodes a model block (little-endian, 24-byte header, five arrays without padding) and
// checks every invariant the culling, projection, lighting and filler rely on. On any result
// but Ok the block is left empty (no vertices, no polygons).
[[nodiscard]] ModelLoad loadModel(ModelBlock& model, std::span<const std::uint8_t> bytes);

// How a model turns light into palette indices: bits 8 to 15 of base + sign * (light . normal).
struct ShadeParameters {
    int sign = 1;
    std::uint16_t base = 0;
};
constexpr ShadeParameters ModelAShading{+1, 0xA000};  // grey ramp 160-223 on the lit side
constexpr ShadeParameters ModelBShading{-1, 0x6000};  // teal ramp 32-95 on the lit side

// The current model: counts, lit range, shading and views of the selected block's arrays.
struct ModelSet {
    std::uint32_t vertexCount = 0;
    std::uint32_t polygonCount = 0;
    std::uint32_t faceNormalCount = 0;
    std::uint32_t litFirst = 0;
    std::uint32_t litCount = 0;
    int shadeSign = 1;
    std::uint16_t shadeBase = 0;
    std::span<const Vertex> vertices;
    std::span<raster::NormalRecord> normals;
    std::span<const raster::PolygonNormalRecord> polygonNormals;
    std::span<const std::int32_t> planes;
    std::span<raster::PolygonRecord> polygons;
};

// Makes `model` current. Leaves its shade and visible bytes and the light cache as they are:
// every caller invalidates the lighting together with the switch.
void selectModel(ModelSet& current, ModelBlock& model, ShadeParameters shading);

}  // namespace render
