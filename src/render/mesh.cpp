// Camera and object rotations, eye point, lighting, culling, projection and normal shades.
#include "render/mesh.h"

#include <emmintrin.h>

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

// A 32-bit factor as low + high * 65536 (mod 2^32) with both halves signed 16-bit, so that
// pmaddwd can multiply it by 8-bit components: each half's products fit in 16 + 8 bits. The
// high half is only needed mod 2^16, which is what its conversion keeps.
struct SplitFactor {
    std::int16_t low, high;
};

SplitFactor splitFactor(std::int32_t e) {
    const auto low = static_cast<std::int16_t>(e);
    return {low, static_cast<std::int16_t>((std::int64_t{e} - low) >> 16)};
}

// The sums of the adjacent 32-bit lanes of a and then of b: (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
__m128i addLanePairs(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// faceDots[i] = E . n for the first `count` normals, in 32-bit two's complement arithmetic.
void computeFaceDots(std::int32_t* faceDots, const raster::NormalRecord* normals,
                     std::uint32_t count, const EyePoint& eye) {
    const SplitFactor ex = splitFactor(eye.x), ey = splitFactor(eye.y), ez = splitFactor(eye.z);
    // Against a record's (shade, nx, ny, nz) as 16-bit lanes; the shade counts for nothing.
    const __m128i lows = _mm_set_epi16(ez.low, ey.low, ex.low, 0, ez.low, ey.low, ex.low, 0);
    const __m128i highs = _mm_set_epi16(ez.high, ey.high, ex.high, 0, ez.high, ey.high, ex.high, 0);
    std::uint32_t i = 0;
    // Four records at a time; pmaddwd gives each record's x and y + z products as two lanes.
    for (; i + 4 <= count; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(normals + i));
        const __m128i first = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        const __m128i second = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
        const __m128i low = addLanePairs(_mm_madd_epi16(first, lows), _mm_madd_epi16(second, lows));
        const __m128i high =
            addLanePairs(_mm_madd_epi16(first, highs), _mm_madd_epi16(second, highs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(faceDots + i),
                         _mm_add_epi32(low, _mm_slli_epi32(high, 16)));
    }
    // The last few one at a time: the bytes after them are not this stage's to read or write.
    const auto x = static_cast<std::uint32_t>(eye.x);
    const auto y = static_cast<std::uint32_t>(eye.y);
    const auto z = static_cast<std::uint32_t>(eye.z);
    for (; i < count; ++i) {
        const raster::NormalRecord& n = normals[i];
        faceDots[i] = static_cast<std::int32_t>(x * static_cast<std::uint32_t>(n.nx) +
                                                y * static_cast<std::uint32_t>(n.ny) +
                                                z * static_cast<std::uint32_t>(n.nz));
    }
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
    computeFaceDots(work.faceDots.data(), model.normals.data(), model.faceNormalCount, eye);
    std::uint8_t* const needed = work.vertexNeeded.data();
    std::fill_n(needed, model.vertexCount, std::uint8_t{0});
    const std::int32_t* const planes = model.planes.data();
    const raster::PolygonNormalRecord* const polygonNormals = model.polygonNormals.data();
    raster::PolygonRecord* const polygons = model.polygons.data();
    for (std::uint32_t p = model.polygonCount; p-- > 0;) {
        const std::int32_t facing = sub32(planes[p], work.faceDots[polygonNormals[p].faceNormal]);
        // The eye point lies strictly on the front side of the triangle's plane.
        if (facing < 0) {
            // The corners are read before the visible byte is written: a load behind a store
            // to the same record waits for the store.
            const std::array<std::uint16_t, 3> vertex = polygons[p].vertex;
            polygons[p].visible = 1;
            needed[vertex[0]] = 1;
            needed[vertex[1]] = 1;
            needed[vertex[2]] = 1;
        } else {
            polygons[p].visible = 0;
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
