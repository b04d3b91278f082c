// Slow, step-by-step versions of the triangle filler and the planet disc, written for clarity
// alone: every register and carry is a separate variable. The real ones must match them exactly.
#pragma once

#include <array>
#include <cstdint>

#include "raster/raster.h"

namespace raster_reference {

// Set when a span of the fast path would have left rows 0 to 233; that pixel is not drawn.
extern bool fastSpanLeftRows;

void fillTriangles(raster::Target& target, const raster::TriangleSet& triangles,
                   std::uint32_t polygonCount);

void drawPlanet(raster::Target& target, const std::array<std::int32_t, 3>& light, int centreX,
                int centreY, int radius);

}  // namespace raster_reference
