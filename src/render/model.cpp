// Decoding and checking of model blocks, and the selection of the current model.
#include "render/model.h"

namespace render {
namespace {

// Little-endian reads at a byte offset already checked against the block's length.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) |
               (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
};

bool isFlatLit(std::uint8_t type) {
    return type >= 128 && type != 254;
}

ModelLoad decode(ModelBlock& model, const Reader& in) {
    if (in.bytes.size() < ModelHeaderBytes) {
        return ModelLoad::Truncated;
    }
    const std::uint32_t vertexCount = in.u32(0);
    const std::uint32_t polygonCount = in.u32(4);
    const std::uint32_t faceNormalCount = in.u32(8);
    const std::uint32_t normalCount = in.u32(12);
    const std::uint32_t litBytes = in.u32(16);
    const std::uint32_t litStart = in.u32(20);

    // Sizes in 64 bits, so that absurd counts cannot wrap into a plausible length.
    const std::uint64_t size = ModelHeaderBytes + 6ull * vertexCount + 4ull * normalCount +
                               (8ull + 4ull + 8ull) * polygonCount;
    if (in.bytes.size() < size) {
        return ModelLoad::Truncated;
    }
    if (in.bytes.size() > size) {
        return ModelLoad::TrailingBytes;
    }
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
    // The header stores 4 * first - 3 and 4 * count; the 32-bit wrap of the sum is intended.
    const std::uint32_t litFirst = (litStart + 3u) / 4u;
    const std::uint32_t litCount = litBytes / 4u;
    if (litFirst > normalCount || litCount != normalCount - litFirst) {
        return ModelLoad::BadLitRange;
    }

    model.vertexCount = vertexCount;
    model.polygonCount = polygonCount;
    model.faceNormalCount = faceNormalCount;
    model.normalCount = normalCount;
    model.litFirst = litFirst;
    model.litCount = litCount;

    std::size_t at = ModelHeaderBytes;
    for (std::uint32_t i = 0; i < vertexCount; ++i, at += 6) {
        model.vertices[i] = {in.i16(at), in.i16(at + 2), in.i16(at + 4)};
    }
    for (std::uint32_t i = 0; i < normalCount; ++i, at += 4) {
        model.normals[i] = {in.bytes[at], static_cast<std::int8_t>(in.bytes[at + 1]),
                            static_cast<std::int8_t>(in.bytes[at + 2]),
                            static_cast<std::int8_t>(in.bytes[at + 3])};
    }
    for (std::uint32_t i = 0; i < polygonCount; ++i, at += 8) {
        model.polygonNormals[i] = {in.u16(at), {in.u16(at + 2), in.u16(at + 4), in.u16(at + 6)}};
    }
    for (std::uint32_t i = 0; i < polygonCount; ++i, at += 4) {
        model.planes[i] = static_cast<std::int32_t>(in.u32(at));
    }
    for (std::uint32_t i = 0; i < polygonCount; ++i, at += 8) {
        model.polygons[i] = {
            in.bytes[at], in.bytes[at + 1], {in.u16(at + 2), in.u16(at + 4), in.u16(at + 6)}};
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
        if (polygon.type == 0) {
            for (const std::uint16_t n : normals.cornerNormal) {
                if (!isLit(n)) {
                    return ModelLoad::ShadedNormalNotLit;
                }
            }
        } else if (isFlatLit(polygon.type) && !isLit(normals.faceNormal)) {
            return ModelLoad::ShadedNormalNotLit;
        }
    }
    return ModelLoad::Ok;
}

}  // namespace

ModelLoad loadModel(ModelBlock& model, std::span<const std::uint8_t> bytes) {
    const ModelLoad result = decode(model, Reader{bytes});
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
    current.vertices = std::span<const Vertex>(model.vertices).first(model.vertexCount);
    current.normals = std::span(model.normals).first(model.normalCount);
    current.polygonNormals = std::span<const raster::PolygonNormalRecord>(model.polygonNormals)
                                 .first(model.polygonCount);
    current.planes = std::span<const std::int32_t>(model.planes).first(model.polygonCount);
    current.polygons = std::span(model.polygons).first(model.polygonCount);
}

}  // namespace render
