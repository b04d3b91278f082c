// Small models written in the stored block layout, so the tests load them the way the
// program loads its built-in ones.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/model_format.h"

namespace fixture {

struct Normal {
    std::int8_t nx, ny, nz;
};

struct Triangle {
    std::uint8_t type;
    std::array<std::uint16_t, 3> vertex;
    std::uint16_t faceNormal;
    std::array<std::uint16_t, 3> cornerNormal;
    std::int32_t plane;  // D
};

struct Model {
    std::vector<render::Vertex> vertices;
    std::vector<Normal> normals;
    std::vector<Triangle> triangles;
    std::uint32_t faceNormalCount = 0;
    std::uint32_t litFirst = 0;

    std::vector<std::uint8_t> bytes() const {
        std::vector<raster::NormalRecord> normalRecords;
        for (const Normal& n : normals) {
            normalRecords.push_back({0, n.nx, n.ny, n.nz});
        }
        std::vector<raster::PolygonNormalRecord> polygonNormals;
        std::vector<std::int32_t> planes;
        std::vector<raster::PolygonRecord> polygons;
        for (const Triangle& t : triangles) {
            polygonNormals.push_back({t.faceNormal, t.cornerNormal});
            planes.push_back(t.plane);
            polygons.push_back({0, t.type, t.vertex});
        }
        return render::encodeModelBlock({vertices, normalRecords, polygonNormals, planes, polygons},
                                        faceNormalCount, litFirst);
    }
};

// A cube of half-size 1000 about the origin. Normals 0 to 5 are the faces (+x, -x, +y, -y,
// +z, -z), normals 6 to 13 the corners; all of them are lit. Faces +z and -z are Gouraud,
// the others flat lit (type 255); each face's D is its normal times a point on it.
inline Model cube() {
    Model m;
    for (int i = 0; i < 8; ++i) {
        m.vertices.push_back({static_cast<std::int16_t>(i & 1 ? 1000 : -1000),
                              static_cast<std::int16_t>(i & 2 ? 1000 : -1000),
                              static_cast<std::int16_t>(i & 4 ? 1000 : -1000)});
    }
    m.normals = {{127, 0, 0}, {-127, 0, 0}, {0, 127, 0}, {0, -127, 0}, {0, 0, 127}, {0, 0, -127}};
    for (int i = 0; i < 8; ++i) {
        m.normals.push_back({static_cast<std::int8_t>(i & 1 ? 73 : -73),
                             static_cast<std::int8_t>(i & 2 ? 73 : -73),
                             static_cast<std::int8_t>(i & 4 ? 73 : -73)});
    }
    m.faceNormalCount = 6;
    m.litFirst = 0;
    // Each face as two triangles over its four corners a, b, c, d (in a ring).
    const auto face = [&](std::uint16_t normal, std::uint8_t type, std::array<std::uint16_t, 4> q) {
        for (const auto& tri : {std::array<std::uint16_t, 3>{q[0], q[1], q[2]},
                                std::array<std::uint16_t, 3>{q[0], q[2], q[3]}}) {
            m.triangles.push_back(
                {type,
                 tri,
                 normal,
                 {static_cast<std::uint16_t>(6 + tri[0]), static_cast<std::uint16_t>(6 + tri[1]),
                  static_cast<std::uint16_t>(6 + tri[2])},
                 127 * 1000});
        }
    };
    face(0, 255, {1, 3, 7, 5});
    face(1, 255, {0, 4, 6, 2});
    face(2, 255, {2, 6, 7, 3});
    face(3, 255, {0, 1, 5, 4});
    face(4, 0, {4, 5, 7, 6});
    face(5, 0, {0, 2, 3, 1});
    return m;
}

}  // namespace fixture
