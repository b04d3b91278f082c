// Camera and object rotations, eye point, lighting, culling, projection and normal shades.
#include "render/mesh.h"

#include <algorithm>
#include <cassert>

namespace render {
namespace {

using scene::add32;
using scene::sub32;

// A 64-bit product floored by 14 bits, kept to 32 bits.
std::int32_t scaled(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>((a * b) >> scene::TrigShift);
}

// A sum of 32-bit products formed in 32-bit two's complement arithmetic.
std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(v);
}

// The inverse rotation: Rz(-gamma), then Ry(-beta), then Rx(-alpha), applied backwards to
// undo R(alpha, beta, gamma). X, Y and Z come back unshifted, at scale 16384. The negated
// angles are looked up as they are: the table is not exactly antisymmetric.
Vec3 inverseRotate(const ObjectRotation& rotation, const scene::TrigTables& trig, const Vec3& v) {
    const std::int64_t sa = scene::sine(trig, -rotation.alpha);
    const std::int64_t ca = scene::cosine(trig, -rotation.alpha);
    const std::int64_t sb = scene::sine(trig, -rotation.beta);
    const std::int64_t cb = scene::cosine(trig, -rotation.beta);
    const std::int64_t sg = scene::sine(trig, -rotation.gamma);
    const std::int64_t cg = scene::cosine(trig, -rotation.gamma);
    const std::int64_t x = v[0], y = v[1], z = v[2];
    const std::int64_t x1 = wrap32(cg * x - sg * y) >> scene::TrigShift;
    const std::int64_t y1 = wrap32(cg * y + sg * x) >> scene::TrigShift;
    const std::int32_t bigX = wrap32(cb * x1 - sb * z);
    const std::int64_t z2 = wrap32(sb * x1 + cb * z) >> scene::TrigShift;
    const std::int32_t bigY = wrap32(ca * y1 - sa * z2);
    const std::int32_t bigZ = wrap32(sa * y1 + ca * z2);
    return {bigX, bigY, bigZ};
}

}  // namespace

void setCameraRotation(CameraRotation& rotation, const scene::TrigTables& trig, int alpha, int beta,
                       int gamma) {
    rotation.sinAlpha = scene::sine(trig, alpha);
    rotation.cosAlpha = scene::cosine(trig, alpha);
    rotation.sinBeta = scene::sine(trig, beta);
    rotation.cosBeta = scene::cosine(trig, beta);
    rotation.sinGamma = scene::sine(trig, gamma);
    rotation.cosGamma = scene::cosine(trig, gamma);
}

Vec3 rotateToCamera(const CameraRotation& r, const Vec3& v) {
    const std::int32_t x = v[0], y = v[1], z = v[2];
    const std::int32_t z1 = add32(scaled(r.sinAlpha, y), scaled(r.cosAlpha, z));
    const std::int32_t y1 = sub32(scaled(r.cosAlpha, y), scaled(r.sinAlpha, z));
    const std::int32_t zOut = add32(scaled(r.cosBeta, z1), scaled(r.sinBeta, x));
    const std::int32_t x2 = sub32(scaled(r.cosBeta, x), scaled(r.sinBeta, z1));
    const std::int32_t xOut = sub32(scaled(r.cosGamma, x2), scaled(r.sinGamma, y1));
    const std::int32_t yOut = add32(scaled(r.sinGamma, x2), scaled(r.cosGamma, y1));
    return {xOut, yOut, zOut};
}

void setObjectRotation(ObjectRotation& rotation, const scene::TrigTables& trig, int alpha, int beta,
                       int gamma) {
    rotation.alpha = alpha;
    rotation.beta = beta;
    rotation.gamma = gamma;
    // Every factor is at most 16384 in magnitude, so the 32-bit products cannot overflow.
    const std::int32_t sa = scene::sine(trig, alpha), ca = scene::cosine(trig, alpha);
    const std::int32_t sb = scene::sine(trig, beta), cb = scene::cosine(trig, beta);
    const std::int32_t sg = scene::sine(trig, gamma), cg = scene::cosine(trig, gamma);
    const std::int32_t t1 = (sa * sb) >> scene::TrigShift;
    const std::int32_t t2 = (ca * sb) >> scene::TrigShift;
    auto& m = rotation.m;
    m[0][0] = (cg * cb) >> scene::TrigShift;
    m[0][1] = -(((t1 * cg) >> scene::TrigShift) + ((ca * sg) >> scene::TrigShift));
    m[0][2] = ((sa * sg) >> scene::TrigShift) - ((t2 * cg) >> scene::TrigShift);
    m[1][0] = (sg * cb) >> scene::TrigShift;
    m[1][1] = ((ca * cg) >> scene::TrigShift) - ((t1 * sg) >> scene::TrigShift);
    m[1][2] = -(((t2 * sg) >> scene::TrigShift) + ((sa * cg) >> scene::TrigShift));
    m[2][0] = sb;
    m[2][1] = (sa * cb) >> scene::TrigShift;
    m[2][2] = (ca * cb) >> scene::TrigShift;
}

void computeEyePoint(EyePoint& eye, const ObjectRotation& rotation, const scene::TrigTables& trig) {
    // The viewer is taken to sit 30000 units back along the viewing axis from the ship's centre.
    const Vec3 e = inverseRotate(rotation, trig, {0, 0, -30000});
    eye = {e[0] >> scene::TrigShift, e[1] >> scene::TrigShift, e[2] >> scene::TrigShift};
}

void prepareLighting(LightCache& light, ModelSet& model, const ObjectRotation& rotation,
                     const scene::TrigTables& trig, const Vec3& lightVector) {
    if (light.valid) {
        return;
    }
    // Bits 21 to 28: the 16384-scaled rotation of a vector of length ~16377, brought to ~128.
    const Vec3 l = inverseRotate(rotation, trig, lightVector);
    light.lx = static_cast<std::int8_t>(l[0] >> 21);
    light.ly = static_cast<std::int8_t>(l[1] >> 21);
    light.lz = static_cast<std::int8_t>(l[2] >> 21);
    for (std::uint32_t n = model.litFirst; n < model.litFirst + model.litCount; ++n) {
        model.normals[n].shade = 0xFF;
    }
    light.valid = true;
}

void cullPolygons(WorkingArrays& work, ModelSet& model, const EyePoint& eye) {
    for (std::uint32_t i = 0; i < model.faceNormalCount; ++i) {
        const raster::NormalRecord& n = model.normals[i];
        work.faceDots[i] = wrap32(std::int64_t{eye.x} * n.nx + std::int64_t{eye.y} * n.ny +
                                  std::int64_t{eye.z} * n.nz);
    }
    std::fill_n(work.vertexNeeded.begin(), model.vertexCount, std::uint8_t{0});
    for (std::uint32_t p = model.polygonCount; p-- > 0;) {
        raster::PolygonRecord& polygon = model.polygons[p];
        const std::int32_t facing =
            sub32(model.planes[p], work.faceDots[model.polygonNormals[p].faceNormal]);
        // The eye point lies strictly on the front side of the triangle's plane.
        if (facing < 0) {
            polygon.visible = 1;
            for (const std::uint16_t v : polygon.vertex) {
                work.vertexNeeded[v] = 1;
            }
        } else {
            polygon.visible = 0;
        }
    }
}

void projectVertices(WorkingArrays& work, ModelSet& model, const ObjectRotation& rotation,
                     std::int32_t offsetX, std::int32_t offsetY, std::int32_t objectDepth) {
    const auto& m = rotation.m;
    raster::ProjectedVertices& out = work.projected;
    bool anyBehind = false;
    for (std::uint32_t i = model.vertexCount; i-- > 0;) {
        if (work.vertexNeeded[i] != 1) {
            continue;
        }
        const Vertex& v = model.vertices[i];
        // Matrix entries stay within 16385 in magnitude and coordinates are i16: the three
        // 32-bit products and their sum cannot overflow.
        const std::int32_t x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
        const std::int32_t y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
        const std::int32_t z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
        const std::int32_t halfDepth = z >> 15;
        out.depth[i] = halfDepth + 32768;
        const std::int32_t px = add32(x >> 6, offsetX);
        const std::int32_t py = add32(y >> 6, offsetY);
        const std::int32_t den = add32(2 * halfDepth, objectDepth);
        if (den <= 0) {
            // At or behind the camera plane: no column exists; its triangles are dropped below.
            work.behindCamera[i] = 1;
            anyBehind = true;
            out.screenX[i] = 0x4000;
            out.screenY[i] = 0;
            continue;
        }
        work.behindCamera[i] = 0;
        std::int32_t column = add32(px / den, 160);
        const std::int32_t row = add32(py / den, 117);
        if (row <= 0 || row >= raster::SceneRows) {
            column |= 0x4000;  // the filler sends marked vertices down its clipping path
        }
        out.screenX[i] = column;
        out.screenY[i] = row;
    }
    if (!anyBehind) {
        return;
    }
    // Every vertex of a visible triangle was needed, so its behindCamera entry is fresh.
    for (raster::PolygonRecord& polygon : model.polygons) {
        if (polygon.visible != 0 && (work.behindCamera[polygon.vertex[0]] != 0 ||
                                     work.behindCamera[polygon.vertex[1]] != 0 ||
                                     work.behindCamera[polygon.vertex[2]] != 0)) {
            polygon.visible = 0;
        }
    }
}

std::uint8_t normalShade(ModelSet& model, const LightCache& light, std::uint16_t n) {
    assert(n < model.normals.size());
    raster::NormalRecord& normal = model.normals[n];
    if (normal.shade != 0xFF) {
        return normal.shade;
    }
    const int s = light.lx * normal.nx + light.ly * normal.ny + light.lz * normal.nz;
    const int v = model.shadeBase + model.shadeSign * s;
    normal.shade = static_cast<std::uint8_t>(v >> 8);
    return normal.shade;
}

}  // namespace render
