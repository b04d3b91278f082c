// Small fixtures for the raster tests: a frame with its depth buffer, a triangle list, and image
// comparison that names the first differing pixel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace rastertest {

constexpr int Width = raster::ScreenWidth;
constexpr int PageRows = 240;
constexpr int DepthRows = raster::SceneRows;
constexpr std::uint16_t Empty = 0xFFFF;

struct Frame {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(Width * PageRows, 0);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(Width * DepthRows, Empty);
    raster::Target target() { return {pixels, depth}; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * Width + x)]; }
    std::uint16_t depthAt(int x, int y) const {
        return depth[static_cast<std::size_t>(y * Width + x)];
    }
    // Rows of column x that differ from the cleared colour 0.
    std::vector<int> drawnRows(int x) const {
        std::vector<int> rows;
        for (int y = 0; y < PageRows; ++y) {
            if (at(x, y) != 0)
                rows.push_back(y);
        }
        return rows;
    }
    int drawnCount() const {
        int count = 0;
        for (std::uint8_t p : pixels)
            count += p != 0;
        return count;
    }
};

inline void writePgm(const std::string& name, const Frame& frame) {
    std::ofstream out(std::string(STARWAKE_BINARY_DIR) + "/" + name + ".pgm", std::ios::binary);
    out << "P5\n" << Width << " " << PageRows << "\n255\n";
    out.write(reinterpret_cast<const char*>(frame.pixels.data()),
              static_cast<std::streamsize>(frame.pixels.size()));
}

// Pixels and depth entries must agree; on a mismatch both images go to the build folder.
inline testing::AssertionResult sameFrame(const Frame& expected, const Frame& actual,
                                          const std::string& name) {
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < PageRows; ++y) {
        for (int x = 0; x < Width; ++x) {
            const bool pixel = expected.at(x, y) != actual.at(x, y);
            const bool depth = y < DepthRows && expected.depthAt(x, y) != actual.depthAt(x, y);
            if (!pixel && !depth)
                continue;
            if (mismatches++ == 0) {
                // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on a string literal
                // joined in front of a temporary string, or assigned to a string.
                std::string text = "(";
                text += std::to_string(x) + ", " + std::to_string(y) + ") expected colour ";
                text +=
                    std::to_string(expected.at(x, y)) + " got " + std::to_string(actual.at(x, y));
                first = std::move(text);
                if (y < DepthRows) {
                    first += ", expected depth " + std::to_string(expected.depthAt(x, y)) +
                             " got " + std::to_string(actual.depthAt(x, y));
                }
            }
        }
    }
    if (mismatches == 0)
        return testing::AssertionSuccess();
    writePgm(name + "-expected", expected);
    writePgm(name + "-actual", actual);
    return testing::AssertionFailure()
           << mismatches << " pixels differ, first at " << first << " (images: " << name << ")";
}

// A triangle list with its own projected vertices and normal shades.
struct Mesh {
    std::vector<raster::PolygonRecord> polygons;
    std::vector<raster::PolygonNormalRecord> polygonNormals;
    raster::ProjectedVertices vertices{};
    std::vector<std::uint8_t> normalShades;
    std::vector<std::uint16_t> askedNormals;  // every shadeOf call, in order
    int vertexCount = 0;

    std::uint16_t vertex(std::int32_t x, std::int32_t y, std::int32_t z) {
        const auto index = static_cast<std::size_t>(vertexCount);
        vertices.screenX.at(index) = x;
        vertices.screenY.at(index) = y;
        vertices.depth.at(index) = z;
        return static_cast<std::uint16_t>(vertexCount++);
    }
    std::uint16_t normal(std::uint8_t shade) {
        normalShades.push_back(shade);
        return static_cast<std::uint16_t>(normalShades.size() - 1);
    }
    // Corners as (x, y, depth). Gouraud triangles take one new normal per corner shade.
    void add(std::uint8_t type, std::array<std::array<std::int32_t, 3>, 3> corners,
             std::array<std::uint8_t, 3> shades = {0, 0, 0}, std::uint8_t visible = 1) {
        raster::PolygonRecord polygon{visible, type, {}};
        raster::PolygonNormalRecord normals{};
        for (std::size_t i = 0; i < 3; ++i) {
            polygon.vertex[i] = vertex(corners[i][0], corners[i][1], corners[i][2]);
            normals.cornerNormal[i] = normal(shades[i]);
        }
        normals.faceNormal = normal(shades[0]);
        polygons.push_back(polygon);
        polygonNormals.push_back(normals);
    }
    raster::TriangleSet set() {
        raster::ShadeSource source{this,
                                   [](void* context, std::uint16_t n) {
                                       auto& mesh = *static_cast<Mesh*>(context);
                                       mesh.askedNormals.push_back(n);
                                       return mesh.normalShades.at(n);
                                   },
                                   {}};
        return {polygons, polygonNormals, &vertices, source};
    }
    void fill(Frame& frame) {
        raster::Target target = frame.target();
        raster::fillTriangles(target, set(), static_cast<std::uint32_t>(polygons.size()));
    }
};

}  // namespace rastertest
