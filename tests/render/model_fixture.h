// Small models written in the stored block layout, so the tests load them the way the
// program loads its built-in ones.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/model.h"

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
        std::vector<std::uint8_t> out;
        const auto put16 = [&](std::uint32_t v) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        const auto put32 = [&](std::uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };
        const auto count = [](const auto& v) { return static_cast<std::uint32_t>(v.size()); };
        put32(count(vertices));
        put32(count(triangles));
        put32(faceNormalCount);
        put32(count(normals));
        put32(4 * (count(normals) - litFirst));
        put32(4 * litFirst - 3);  // wraps for litFirst 0, as the loader expects
        for (const render::Vertex& v : vertices) {
            put16(static_cast<std::uint16_t>(v.x));
            put16(static_cast<std::uint16_t>(v.y));
            put16(static_cast<std::uint16_t>(v.z));
        }
        for (const Normal& n : normals) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(n.nx));
            out.push_back(static_cast<std::uint8_t>(n.ny));
            out.push_back(static_cast<std::uint8_t>(n.nz));
        }
        for (const Triangle& t : triangles) {
            put16(t.faceNormal);
            for (const std::uint16_t c : t.cornerNormal) {
                put16(c);
            }
        }
        for (const Triangle& t : triangles) {
            put32(static_cast<std::uint32_t>(t.plane));
        }
        for (const Triangle& t : triangles) {
            out.push_back(0);
            out.push_back(t.type);
            for (const std::uint16_t v : t.vertex) {
                put16(v);
            }
        }
        return out;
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
