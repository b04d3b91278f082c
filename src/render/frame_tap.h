// A look inside one frame for the host's views of the renderer: which layers are drawn, how many
// of the ships' triangles the filler may draw, and what it drew. Only a view's own re-render of a
// frame carries a tap; the demo's frames never do, and without one nothing here is looked at.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/views.h"
#include "raster/raster.h"

namespace render {

// The layers are the host's: a view names them.
using Layer = platform::LayerBits;
using platform::AllLayers;
using platform::PlanetsLayer;
using platform::ShipsLayer;
using platform::StarsLayer;
using platform::SunLayer;
using platform::TextLayer;

// One triangle of a ship as it lies on screen: its corners' columns and rows (the projection's,
// without the off-rows mark), and whether the filler drew it or culling dropped it.
struct TappedTriangle {
    std::array<std::int16_t, 3> x{};
    std::array<std::int16_t, 3> y{};
    bool isCulled = false;
    bool isOffRows = false;  // a corner is outside rows 1 to 233: drawn clipped, or not at all
};

// What the frame put on screen, object by object, for the overlay line.
struct TappedObject {
    int slot = 0;
    bool isShip = false;
    bool isModelB = false;
    std::int32_t depth = 0;  // camera-space z
    int radius = 0;          // planets: the disc's radius in pixels
    std::uint32_t trianglesDrawn = 0;
    std::uint32_t trianglesTotal = 0;
};

constexpr int MaxTappedTriangles = 2 * raster::MaxVertices;
constexpr int MaxTappedObjects = 20;

// What a view asks of the frame.
struct TapRequest {
    std::uint8_t layers = AllLayers;
    // Ship triangles the filler may draw in this frame, counted in its order over all meshes.
    std::uint32_t triangleLimit = UINT32_MAX;
    // Whether the culled triangles and their corners are wanted too (the wireframe).
    bool keepsCulled = false;
};

// A view's tap: its request, and what the frame did. Large (the scene area twice over for
// telling writes apart); the host makes one and keeps it.
struct FrameTap {
    TapRequest request;
    // Per pixel of the scene area, how often the filler wrote it; empty: not counted.
    std::span<std::uint16_t> writes;

    // Filled in by the frame.
    std::array<TappedTriangle, MaxTappedTriangles> triangles{};
    std::uint32_t triangleCount = 0;
    std::array<TappedObject, MaxTappedObjects> objects{};
    std::uint32_t objectCount = 0;
    std::uint32_t trianglesFilled = 0;  // drawn so far in this frame, for the limit
    std::uint64_t pixelWrites = 0;      // the sum of `writes`
    // The scene area under one triangle before it is filled, for telling its writes.
    std::array<std::uint16_t, raster::ScreenWidth * raster::SceneRows> keptDepth{};
    std::array<std::uint8_t, raster::ScreenWidth * raster::SceneRows> keptPixels{};

    bool isDrawn(Layer layer) const { return (request.layers & layer) != 0; }
    void clearFindings() {
        triangleCount = 0;
        objectCount = 0;
        trianglesFilled = 0;
        pixelWrites = 0;
    }
};

}  // namespace render
