// The stored ship-model block, as the model tool writes it and the program loads it: a 24-byte
// header of six u32 counts, then the vertices, normals, polygon normals, planes and polygons
// back to back, all little-endian. Header-only on the standard library (and the filler's plain
// record types), so that a tool can include it without linking the program.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/little_endian.h"
#include "raster/raster.h"

namespace render {

// The largest block the program takes: the working arrays of the mesh stages and the fixed
// storage of one model.
constexpr int MaxVertices = raster::MaxVertices;  // the size of the projected-vertex arrays
constexpr int MaxFaceNormals = 1600;              // the size of faceDots
constexpr int MaxNormals = 3072;                  // storage of one model
constexpr int MaxPolygons = 3072;                 // storage of one model

struct ModelHeader {
    std::uint32_t vertexCount = 0;
    std::uint32_t polygonCount = 0;
    std::uint32_t faceNormalCount = 0;  // the normals below this are the ones culling reads
    std::uint32_t normalCount = 0;
    std::uint32_t litNormalBytes = 0;  // 4 x the number of lit normals
    std::uint32_t litNormalStart = 0;  // 4 x the first lit normal, minus 3 (wraps for 0)
};
constexpr std::size_t ModelHeaderBytes = 24;

// The lit normals, whose shades are looked up, in the header's encoding. The 32-bit wrap of
// 4 x 0 - 3 is part of it.
constexpr std::uint32_t firstLitNormal(const ModelHeader& header) {
    return (header.litNormalStart + 3u) / 4u;
}
constexpr std::uint32_t litNormalCount(const ModelHeader& header) {
    return header.litNormalBytes / 4u;
}
constexpr void setLitNormals(ModelHeader& header, std::uint32_t first, std::uint32_t count) {
    header.litNormalStart = 4u * first - 3u;
    header.litNormalBytes = 4u * count;
}

// Bytes per record of the five arrays, in the order they follow the header, without padding.
constexpr std::size_t VertexBytes = 6;         // i16 x, y, z
constexpr std::size_t NormalBytes = 4;         // byte shade, i8 nx, ny, nz
constexpr std::size_t PolygonNormalBytes = 8;  // u16 faceNormal, u16 cornerNormal[3]
constexpr std::size_t PlaneBytes = 4;          // i32 D
constexpr std::size_t PolygonBytes = 8;        // byte visible, byte type, u16 vertex[3]

struct Vertex {
    std::int16_t x, y, z;  // model units, which are world units
};

// Byte offsets of the five arrays and the block's length for a header's counts. In 64 bits,
// so that absurd counts cannot wrap round to a plausible length.
struct ModelLayout {
    std::uint64_t vertices = 0;
    std::uint64_t normals = 0;
    std::uint64_t polygonNormals = 0;
    std::uint64_t planes = 0;
    std::uint64_t polygons = 0;
    std::uint64_t blockBytes = 0;
};

constexpr ModelLayout modelLayout(const ModelHeader& header) {
    ModelLayout layout;
    layout.vertices = ModelHeaderBytes;
    layout.normals = layout.vertices + VertexBytes * std::uint64_t{header.vertexCount};
    layout.polygonNormals = layout.normals + NormalBytes * std::uint64_t{header.normalCount};
    layout.planes = layout.polygonNormals + PolygonNormalBytes * std::uint64_t{header.polygonCount};
    layout.polygons = layout.planes + PlaneBytes * std::uint64_t{header.polygonCount};
    layout.blockBytes = layout.polygons + PolygonBytes * std::uint64_t{header.polygonCount};
    return layout;
}

// Reading a block whose length the caller has checked: at least ModelHeaderBytes for the
// header, and the layout's blockBytes for the records.
inline ModelHeader readModelHeader(std::span<const std::uint8_t> block) {
    return {data::readU32(block, 0),  data::readU32(block, 4),  data::readU32(block, 8),
            data::readU32(block, 12), data::readU32(block, 16), data::readU32(block, 20)};
}

inline Vertex readVertex(std::span<const std::uint8_t> block, const ModelLayout& layout,
                         std::uint32_t index) {
    const std::size_t at = layout.vertices + VertexBytes * index;
    return {static_cast<std::int16_t>(data::readU16(block, at)),
            static_cast<std::int16_t>(data::readU16(block, at + 2)),
            static_cast<std::int16_t>(data::readU16(block, at + 4))};
}

inline raster::NormalRecord readNormal(std::span<const std::uint8_t> block,
                                       const ModelLayout& layout, std::uint32_t index) {
    const std::size_t at = layout.normals + NormalBytes * index;
    return {block[at], static_cast<std::int8_t>(block[at + 1]),
            static_cast<std::int8_t>(block[at + 2]), static_cast<std::int8_t>(block[at + 3])};
}

inline raster::PolygonNormalRecord readPolygonNormal(std::span<const std::uint8_t> block,
                                                     const ModelLayout& layout,
                                                     std::uint32_t index) {
    const std::size_t at = layout.polygonNormals + PolygonNormalBytes * index;
    return {
        data::readU16(block, at),
        {data::readU16(block, at + 2), data::readU16(block, at + 4), data::readU16(block, at + 6)}};
}

inline std::int32_t readPlane(std::span<const std::uint8_t> block, const ModelLayout& layout,
                              std::uint32_t index) {
    return static_cast<std::int32_t>(data::readU32(block, layout.planes + PlaneBytes * index));
}

inline raster::PolygonRecord readPolygon(std::span<const std::uint8_t> block,
                                         const ModelLayout& layout, std::uint32_t index) {
    const std::size_t at = layout.polygons + PolygonBytes * index;
    return {
        block[at],
        block[at + 1],
        {data::readU16(block, at + 2), data::readU16(block, at + 4), data::readU16(block, at + 6)}};
}

// A model's records to be written; polygon normals, planes and polygons run in step, one of
// each per triangle.
struct ModelRecords {
    std::span<const Vertex> vertices;
    std::span<const raster::NormalRecord> normals;
    std::span<const raster::PolygonNormalRecord> polygonNormals;
    std::span<const std::int32_t> planes;
    std::span<const raster::PolygonRecord> polygons;
};

// The stored block of the records, with the lit normals running from `litFirst` to the last.
// Nothing is checked here: the tool checks its models, and tests write broken blocks on purpose.
inline std::vector<std::uint8_t> encodeModelBlock(const ModelRecords& records,
                                                  std::uint32_t faceNormalCount,
                                                  std::uint32_t litFirst) {
    assert(records.planes.size() == records.polygons.size() &&
           records.polygonNormals.size() == records.polygons.size());
    ModelHeader header;
    header.vertexCount = static_cast<std::uint32_t>(records.vertices.size());
    header.polygonCount = static_cast<std::uint32_t>(records.polygons.size());
    header.faceNormalCount = faceNormalCount;
    header.normalCount = static_cast<std::uint32_t>(records.normals.size());
    setLitNormals(header, litFirst, header.normalCount - litFirst);

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(modelLayout(header).blockBytes));
    for (const std::uint32_t count :
         {header.vertexCount, header.polygonCount, header.faceNormalCount, header.normalCount,
          header.litNormalBytes, header.litNormalStart}) {
        data::appendU32(out, count);
    }
    for (const Vertex& vertex : records.vertices) {
        for (const std::int16_t coordinate : {vertex.x, vertex.y, vertex.z}) {
            data::appendU16(out, static_cast<std::uint16_t>(coordinate));
        }
    }
    for (const raster::NormalRecord& normal : records.normals) {
        out.push_back(normal.shade);
        for (const std::int8_t component : {normal.nx, normal.ny, normal.nz}) {
            out.push_back(static_cast<std::uint8_t>(component));
        }
    }
    for (const raster::PolygonNormalRecord& normals : records.polygonNormals) {
        data::appendU16(out, normals.faceNormal);
        for (const std::uint16_t corner : normals.cornerNormal) {
            data::appendU16(out, corner);
        }
    }
    for (const std::int32_t plane : records.planes) {
        data::appendU32(out, static_cast<std::uint32_t>(plane));
    }
    for (const raster::PolygonRecord& polygon : records.polygons) {
        out.push_back(polygon.visible);
        out.push_back(polygon.type);
        for (const std::uint16_t vertex : polygon.vertex) {
            data::appendU16(out, vertex);
        }
    }
    return out;
}

}  // namespace render
