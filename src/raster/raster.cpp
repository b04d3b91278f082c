// FIXME: placeholder so that the program links before the rasterisers land.
#include "raster/raster.h"

namespace raster {

void fillTriangles(Target&, const TriangleSet&, std::uint32_t) {}
void buildCircleTable(CircleTable& table, int radius) { table.radius = radius; }
void drawPlanet(Target&, CircleTable&, const std::array<std::int32_t, 3>&, int, int, int) {}

}  // namespace raster
