// The filler under a view's tap: each triangle on its own, so that the view can stop after any
// number of them, and so that the pixels each one writes can be counted without a counter in
// the filler's loops. A depth-tested write always lowers the depth it passes, and an overlay
// write puts its colour where another was, so a write shows as a change at its pixel.
#include <algorithm>

#include "render/render.h"

namespace render {
namespace {

constexpr int OffRowsMark = 0x4000;
constexpr int Width = raster::ScreenWidth;
constexpr int Rows = raster::SceneRows;

struct Box {
    int left = 0, right = -1, top = 0, bottom = -1;  // inclusive
};

// The pixels a triangle can reach: its corners' columns and rows and one row beyond them (a span
// may start a row above the edge it runs from), or every row when a corner is off the rows (its
// row is then not its own), cut to the scene area.
Box reachOf(const TappedTriangle& triangle) {
    Box box{*std::min_element(triangle.x.begin(), triangle.x.end()),
            *std::max_element(triangle.x.begin(), triangle.x.end()),
            *std::min_element(triangle.y.begin(), triangle.y.end()) - 1,
            *std::max_element(triangle.y.begin(), triangle.y.end()) + 1};
    if (triangle.isOffRows) {
        box.top = 0;
        box.bottom = Rows - 1;
    }
    box.left = std::max(box.left, 0);
    box.right = std::min(box.right, Width - 1);
    box.top = std::max(box.top, 0);
    box.bottom = std::min(box.bottom, Rows - 1);
    return box;
}

TappedTriangle onScreen(const raster::TriangleSet& triangles, std::uint32_t index) {
    const raster::PolygonRecord& polygon = triangles.polygons[index];
    const raster::ProjectedVertices& projected = *triangles.vertices;
    TappedTriangle triangle;
    for (int corner = 0; corner < 3; ++corner) {
        const std::uint16_t v = polygon.vertex[static_cast<std::size_t>(corner)];
        const std::int32_t column = projected.screenX[v];
        triangle.isOffRows = triangle.isOffRows || (column & OffRowsMark) != 0;
        triangle.x[static_cast<std::size_t>(corner)] =
            static_cast<std::int16_t>(column & ~OffRowsMark);
        triangle.y[static_cast<std::size_t>(corner)] =
            static_cast<std::int16_t>(projected.screenY[v]);
    }
    triangle.isCulled = polygon.visible == 0;
    return triangle;
}

void keep(FrameTap& tap, const TappedTriangle& triangle) {
    if (tap.triangleCount < tap.triangles.size()) {
        tap.triangles[tap.triangleCount++] = triangle;
    }
}

// An overlay triangle writes its one colour without the depth buffer, also where that colour
// already is: it is filled once more on an empty page of its own, where every write shows.
void countOverlayWrites(FrameTap& tap, raster::Target& target, const raster::TriangleSet& one,
                        const Box& box) {
    raster::Target alone{tap.keptPixels, target.depth};
    for (int row = box.top; row <= box.bottom; ++row) {
        std::fill_n(tap.keptPixels.begin() + row * Width + box.left,
                    std::max(0, box.right - box.left + 1), std::uint8_t{0});
    }
    raster::fillTriangles(alone, one, 1);
    for (int row = box.top; row <= box.bottom; ++row) {
        for (int column = box.left; column <= box.right; ++column) {
            const auto at = static_cast<std::size_t>(row * Width + column);
            if (tap.keptPixels[at] != 0) {
                ++tap.writes[at];
                ++tap.pixelWrites;
            }
        }
    }
    raster::fillTriangles(target, one, 1);
}

}  // namespace

void fillTapped(FrameTap& tap, raster::Target& target, const raster::TriangleSet& triangles,
                std::uint32_t polygonCount, int slot, std::int32_t depth, bool isModelB) {
    TappedObject object{slot, true, isModelB, depth, 0, 0, polygonCount};
    for (std::uint32_t index = polygonCount; index-- > 0;) {
        const TappedTriangle triangle = onScreen(triangles, index);
        if (triangle.isCulled) {
            if (tap.request.keepsCulled) {
                keep(tap, triangle);
            }
            continue;
        }
        if (tap.trianglesFilled >= tap.request.triangleLimit) {
            continue;
        }
        ++tap.trianglesFilled;
        ++object.trianglesDrawn;
        keep(tap, triangle);
        // The one triangle as a set of its own: the filler reads record `index` as record 0.
        const raster::TriangleSet one{triangles.polygons.subspan(index, 1),
                                      triangles.polygonNormals.subspan(index, 1),
                                      triangles.vertices, triangles.shades};
        if (tap.writes.empty()) {
            raster::fillTriangles(target, one, 1);
            continue;
        }
        const Box box = reachOf(triangle);
        if (triangles.polygons[index].type == raster::OverlayType) {
            countOverlayWrites(tap, target, one, box);
            continue;
        }
        // The reach as it was before the fill, then each of its pixels that changed.
        std::size_t kept = 0;
        for (int row = box.top; row <= box.bottom; ++row) {
            for (int column = box.left; column <= box.right; ++column, ++kept) {
                const auto at = static_cast<std::size_t>(row * Width + column);
                tap.keptDepth[kept] = target.depth[at];
                tap.keptPixels[kept] = target.pixels[at];
            }
        }
        raster::fillTriangles(target, one, 1);
        kept = 0;
        for (int row = box.top; row <= box.bottom; ++row) {
            for (int column = box.left; column <= box.right; ++column, ++kept) {
                const auto at = static_cast<std::size_t>(row * Width + column);
                if (target.depth[at] != tap.keptDepth[kept] ||
                    target.pixels[at] != tap.keptPixels[kept]) {
                    ++tap.writes[at];
                    ++tap.pixelWrites;
                }
            }
        }
    }
    if (tap.objectCount < tap.objects.size()) {
        tap.objects[tap.objectCount++] = object;
    }
}

}  // namespace render
