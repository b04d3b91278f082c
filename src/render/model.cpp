// Decoding and checking of model blocks, and the selection of the current model.
#include "render/model.h"

namespace render {
namespace {

// Turns a stored block into a ModelBlock: sizes and header counts are checked first, then the
// records are copied, and last the polygons' indices are tested against the counts. loadModel runs
// decode and empties the block on failure; selectModel then points a ModelSet at a loaded block.
// Its spans view the block's own arrays, so the block must outlive the selection, and writes to
// shades or visible bytes land in it.
ModelLoad decode(ModelBlock& model, std::span<const std::uint8_t> bytes) {
    if (bytes.size() < ModelHeaderBytes) {
        return ModelLoad::Truncated;
    }
    const ModelHeader header = readModelHeader(bytes);
    const ModelLayout layout = modelLayout(header);
    // With this test and the next, only an exact length passes: 3 vertices, 1 normal and 1 polygon
    // need 24 + 18 + 4 + 8 + 4 + 8 = 66 bytes.
    if (bytes.size() < layout.blockBytes) {
        return ModelLoad::Truncated;
    }
    if (bytes.size() > layout.blockBytes) {
        return ModelLoad::TrailingBytes;
    }
    const std::uint32_t vertexCount = header.vertexCount;
    const std::uint32_t polygonCount = header.polygonCount;
    const std::uint32_t faceNormalCount = header.faceNormalCount;
    const std::uint32_t normalCount = header.normalCount;
    // The limits come before the copy loops, which index the fixed arrays without a bounds check.
    if (vertexCount > MaxVertices) {
        return ModelLoad::TooManyVertices;
    }
    if (normalCount > MaxNormals) {
        return ModelLoad::TooManyNormals;
    }
    if (faceNormalCount > MaxFaceNormals || faceNormalCount > normalCount) {
        return ModelLoad::TooManyFaceNormals;
    }
    if (polygonCount > MaxPolygons) {
        return ModelLoad::TooManyPolygons;
    }
    const std::uint32_t litFirst = firstLitNormal(header);
    const std::uint32_t litCount = litNormalCount(header);
    // The first test keeps the unsigned subtraction from wrapping. With 10 normals, a stored start
    // of 21 and 16 lit bytes give first 6 and count 4, which fits 10 - 6.
    if (litFirst > normalCount || litCount != normalCount - litFirst) {
        return ModelLoad::BadLitRange;
    }

    model.vertexCount = vertexCount;
    model.polygonCount = polygonCount;
    model.faceNormalCount = faceNormalCount;
    model.normalCount = normalCount;
    model.litFirst = litFirst;
    model.litCount = litCount;
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        model.vertices[i] = readVertex(bytes, layout, i);
    }
    for (std::uint32_t i = 0; i < normalCount; ++i) {
        model.normals[i] = readNormal(bytes, layout, i);
    }
    for (std::uint32_t i = 0; i < polygonCount; ++i) {
        model.polygonNormals[i] = readPolygonNormal(bytes, layout, i);
        model.planes[i] = readPlane(bytes, layout, i);
        model.polygons[i] = readPolygon(bytes, layout, i);
    }

    const auto isLit = [&](std::uint16_t normal) {
        return normal >= litFirst && normal < normalCount;
    };
    for (std::uint32_t i = 0; i < polygonCount; ++i) {
        const raster::PolygonRecord& polygon = model.polygons[i];
        const raster::PolygonNormalRecord& normals = model.polygonNormals[i];
        for (const std::uint16_t v : polygon.vertex) {
            if (v >= vertexCount) {
                return ModelLoad::VertexOutOfRange;
            }
        }
        if (normals.faceNormal >= faceNormalCount) {
            return ModelLoad::FaceNormalOutOfRange;
        }
        // Gouraud triangles look up three corner shades, flat-lit ones the face normal's; for
        // other types the corner indices go unchecked.
        if (polygon.type == raster::GouraudType) {
            for (const std::uint16_t n : normals.cornerNormal) {
                if (!isLit(n)) {
                    return ModelLoad::ShadedNormalNotLit;
                }
            }
        } else if (raster::isFlatLit(polygon.type) && !isLit(normals.faceNormal)) {
            return ModelLoad::ShadedNormalNotLit;
        }
    }
    return ModelLoad::Ok;
}

}  // namespace

ModelLoad loadModel(ModelBlock& model, std::span<const std::uint8_t> bytes) {
    const ModelLoad result = decode(model, bytes);
    // decode can fail after it has stored counts and records, so the counts are zeroed here; stale
    // records stay in the arrays but no count reaches them.
    if (result != ModelLoad::Ok) {
        model.vertexCount = model.polygonCount = model.faceNormalCount = 0;
        model.normalCount = model.litFirst = model.litCount = 0;
    }
    return result;
}

void selectModel(ModelSet& current, ModelBlock& model, ShadeParameters shading) {
    current.vertexCount = model.vertexCount;
    current.polygonCount = model.polygonCount;
    current.faceNormalCount = model.faceNormalCount;
    current.litFirst = model.litFirst;
    current.litCount = model.litCount;
    current.shadeSign = shading.sign;
    current.shadeBase = shading.base;
    // first() requires a count within the array's size, which decode's limits ensure.
    current.vertices = std::span<const Vertex>(model.vertices).first(model.vertexCount);
    current.normals = std::span(model.normals).first(model.normalCount);
    current.polygonNormals = std::span<const raster::PolygonNormalRecord>(model.polygonNormals)
                                 .first(model.polygonCount);
    current.planes = std::span<const std::int32_t>(model.planes).first(model.polygonCount);
    current.polygons = std::span(model.polygons).first(model.polygonCount);
}

}  // namespace render
