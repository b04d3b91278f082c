// The rasterisers: the depth-buffered Gouraud triangle filler for ship meshes and the shaded
// planet disc with its circle table. They see screen-space data and a target, never the scene.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace raster {

constexpr int ScreenWidth = 320;
constexpr int SceneRows = 234;
// Where the projection puts the view axis: the middle of the scene's rows.
constexpr int CentreColumn = ScreenWidth / 2;  // 160
constexpr int CentreRow = SceneRows / 2;       // 117

// Where a frame is drawn: a 320-pixel-wide page (at least 234 rows) and the 320x234 depth buffer.
struct Target {
    std::span<std::uint8_t> pixels;
    std::span<std::uint16_t> depth;
};

// The model records the filler reads, in their stored little-endian layout.
struct NormalRecord {
    std::uint8_t shade;  // run-time cache: 0xFF not computed, else the colour index
    std::int8_t nx, ny, nz;
};
struct PolygonNormalRecord {
    std::uint16_t faceNormal;
    std::array<std::uint16_t, 3> cornerNormal;
};
struct PolygonRecord {
    std::uint8_t visible;  // run-time: 1 when the triangle passed back-face culling
    std::uint8_t type;     // how the filler draws it: one of the kinds below
    std::array<std::uint16_t, 3> vertex;
};
constexpr std::uint8_t GouraudType = 0;            // the corner normals' shades, interpolated
constexpr std::uint8_t LastFixedColourType = 127;  // 1 to 127: the palette index of that value
constexpr std::uint8_t OverlayType = 254;          // palette index 10, outside the depth buffer
constexpr std::uint8_t FlatLitType = 255;          // so are 128 to 253: the face normal's shade
constexpr bool isFlatLit(std::uint8_t type) {
    return type > LastFixedColourType && type != OverlayType;
}
static_assert(sizeof(NormalRecord) == 4 && sizeof(PolygonNormalRecord) == 8 &&
              sizeof(PolygonRecord) == 8);

constexpr int MaxVertices = 1200;

// ORed into a projected vertex's screenX when its row is outside 1 to 233 (or it is at or
// behind the camera plane): the filler sends such vertices down its clipping path.
constexpr std::int32_t OffRowsMark = 0x4000;

// Per-vertex projection results, indexed by vertex. screenX carries OffRowsMark when the row
// is outside 1 to 233; depth holds a 16-bit depth-buffer value (smaller is nearer).
struct ProjectedVertices {
    std::array<std::int32_t, MaxVertices> screenX{};
    std::array<std::int32_t, MaxVertices> screenY{};
    std::array<std::int32_t, MaxVertices> depth{};
};
static_assert(sizeof(ProjectedVertices) == 14400);

// The colour of a normal, computed by the mesh lighting the first time it is asked for. Called
// once per corner of a drawn triangle, never per pixel. When `cached` is given, a normal whose
// shade byte there is not 0xFF has that colour and shadeOf is not called for it; shadeOf is
// then the one that fills those bytes in.
struct ShadeSource {
    void* context = nullptr;
    std::uint8_t (*shadeOf)(void* context, std::uint16_t normal) = nullptr;
    std::span<const NormalRecord> cached;
};

// The current model's triangles as the filler needs them; the caller keeps them alive.
struct TriangleSet {
    std::span<const PolygonRecord> polygons;
    std::span<const PolygonNormalRecord> polygonNormals;
    const ProjectedVertices* vertices = nullptr;
    ShadeSource shades;
};

// Draws the visible triangles from index polygonCount - 1 down to 0.
void fillTriangles(Target& target, const TriangleSet& triangles, std::uint32_t polygonCount);

constexpr int MaxRadius = 240;

// Half-widths of a midpoint circle for the offsets -radius to radius.
struct CircleTable {
    std::array<std::uint8_t, 2 * MaxRadius + 1> halfWidth{};
    int radius = 0;
    std::uint8_t at(int offset) const {
        return halfWidth[static_cast<std::size_t>(offset + radius)];
    }
};
void buildCircleTable(CircleTable& table, int radius);

// A planet disc lit from the frame's light vector (the sun's direction in camera space).
void drawPlanet(Target& target, CircleTable& circle, const std::array<std::int32_t, 3>& light,
                int centreX, int centreY, int radius);

}  // namespace raster
