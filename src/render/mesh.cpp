// Camera and object rotations, eye point, lighting, culling, projection and normal shades.
#include "render/mesh.h"

#include <algorithm>
#include <cassert>

#include "fixed/fixed.h"
#include "simd/lanes.h"

namespace render {
namespace {

using fixed::add32;
using fixed::Fix14Bits;
using fixed::mulFix14At32;
using fixed::mulFix14At64;
using fixed::sub32;
using fixed::wrap32;
using simd::Int16x8;
using simd::Int32x4;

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
    const std::int64_t x1 = wrap32(cg * x - sg * y) >> Fix14Bits;
    const std::int64_t y1 = wrap32(cg * y + sg * x) >> Fix14Bits;
    const std::int32_t bigX = wrap32(cb * x1 - sb * z);
    const std::int64_t z2 = wrap32(sb * x1 + cb * z) >> Fix14Bits;
    const std::int32_t bigY = wrap32(ca * y1 - sa * z2);
    const std::int32_t bigZ = wrap32(sa * y1 + ca * z2);
    return {bigX, bigY, bigZ};
}

// A 32-bit factor as low + high * 65536 (mod 2^32) with both halves signed 16-bit, so that
// multiplyAddPairs can multiply it by 8-bit components: each half's products fit in 16 + 8 bits.
// The high half is only needed mod 2^16, which is what its conversion keeps.
struct SplitFactor {
    std::int16_t low, high;
};

SplitFactor splitFactor(std::int32_t e) {
    const auto low = static_cast<std::int16_t>(e);
    return {low, static_cast<std::int16_t>((std::int64_t{e} - low) >> 16)};
}

// The sums of the adjacent 32-bit lanes of a and then of b: (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
Int32x4 addLanePairs(Int32x4 a, Int32x4 b) {
    return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

// faceDots[i] = E . n for the first `count` normals, in 32-bit two's complement arithmetic.
void computeFaceDots(std::int32_t* faceDots, const raster::NormalRecord* normals,
                     std::uint32_t count, const EyePoint& eye) {
    const SplitFactor ex = splitFactor(eye.x), ey = splitFactor(eye.y), ez = splitFactor(eye.z);
    // Against a record's (shade, nx, ny, nz) as 16-bit lanes; the shade counts for nothing.
    const Int16x8 lows = {0, ex.low, ey.low, ez.low, 0, ex.low, ey.low, ez.low};
    const Int16x8 highs = {0, ex.high, ey.high, ez.high, 0, ex.high, ey.high, ez.high};
    std::uint32_t i = 0;
    // Four records at a time; multiplyAddPairs gives each record's x and y + z products as two
    // lanes.
    for (; i + 4 <= count; i += 4) {
        const auto bytes = simd::load<simd::Int8x16>(normals + i);
        const Int16x8 first = simd::widenLow(bytes);
        const Int16x8 second = simd::widenHigh(bytes);
        const Int32x4 low =
            addLanePairs(simd::multiplyAddPairs(first, lows), simd::multiplyAddPairs(second, lows));
        const Int32x4 high = addLanePairs(simd::multiplyAddPairs(first, highs),
                                          simd::multiplyAddPairs(second, highs));
        simd::store(faceDots + i,
                    simd::add32(low, simd::as<Int32x4>(simd::as<simd::UInt32x4>(high) << 16)));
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

// For every byte value, the positions of its set bits in increasing order (one per byte of
// `positions`) and how many there are.
struct BitPositions {
    std::array<std::uint64_t, 256> positions{};
    std::array<std::uint8_t, 256> counts{};
};

constexpr BitPositions makeBitPositions() {
    BitPositions table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned count = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((byte >> bit) & 1) {
                table.positions[byte] |= std::uint64_t{bit} << (8 * count);
                ++count;
            }
        }
        table.counts[byte] = static_cast<std::uint8_t>(count);
    }
    return table;
}

constexpr BitPositions SetBitPositions = makeBitPositions();

// Appends first + b for every set bit b of the 8-bit `bits`, in increasing order, at
// list[count], and returns the new count. Writes 8 entries whatever the count.
std::uint32_t appendSetBits(std::uint16_t* list, std::uint32_t count, unsigned bits,
                            std::uint32_t first) {
    const simd::UInt16x8 positions = simd::widenLow(
        simd::as<simd::UInt8x16>(simd::UInt64x2{SetBitPositions.positions[bits], 0}));
    simd::store(list + count, positions + static_cast<std::uint16_t>(first));
    return count + SetBitPositions.counts[bits];
}

static_assert(MaxVertices % 16 == 0, "the needed bytes are read in whole 16-byte chunks");

// Lists, in increasing order, the vertices below vertexCount whose needed byte is 1. Writes up
// to 7 entries past the last one listed.
std::uint32_t listNeededVertices(const std::uint8_t* needed, std::uint32_t vertexCount,
                                 std::uint16_t* list) {
    std::uint32_t count = 0;
    for (std::uint32_t base = 0; base < vertexCount; base += 16) {
        const auto bytes = simd::load<simd::UInt8x16>(needed + base);
        unsigned bits = simd::topBits(simd::as<simd::Int8x16>(bytes == 1));
        if (vertexCount - base < 16) {
            bits &= (1u << (vertexCount - base)) - 1;  // stale bytes of a larger model
        }
        count = appendSetBits(list, count, bits & 0xFF, base);
        count = appendSetBits(list, count, bits >> 8, base + 8);
    }
    return count;
}

// Two 16-bit values as the low and high halves of one 32-bit lane, the pairs multiplyAddPairs
// takes.
int packPair(std::int32_t low, std::int32_t high) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

// The rows of the object matrix as multiplyAddPairs factors, in every lane: (m[r][0], m[r][1])
// against a vertex's (x, y), and (m[r][2], 0) against its (z, 0).
struct MatrixFactors {
    Int16x8 xy[3];
    Int16x8 z[3];
};

// The largest magnitude of a matrix entry that setObjectRotation gives over all angles: the
// table's rounding and the floored products take it a little past the scale of 16384.
constexpr std::int32_t MaxMatrixEntry = 16387;

MatrixFactors matrixFactors(const ObjectRotation& rotation) {
    MatrixFactors f;
    for (std::size_t r = 0; r < 3; ++r) {
        const auto& row = rotation.m[r];
        for ([[maybe_unused]] const std::int32_t entry : row) {
            assert(entry >= -MaxMatrixEntry && entry <= MaxMatrixEntry);
        }
        f.xy[r] = simd::as<Int16x8>(simd::splat<Int32x4>(packPair(row[0], row[1])));
        f.z[r] = simd::as<Int16x8>(simd::splat<Int32x4>(packPair(row[2], 0)));
    }
    return f;
}

// Four vertex indices, and the scatter of one value per lane to an array indexed by vertex.
struct FourIndices {
    std::uint32_t i0, i1, i2, i3;

    void scatter(std::int32_t* array, Int32x4 lanes) const {
        array[i0] = simd::lane<0>(lanes);
        array[i1] = simd::lane<1>(lanes);
        array[i2] = simd::lane<2>(lanes);
        array[i3] = simd::lane<3>(lanes);
    }
};

// Camera-space coordinates of four vertices, one lane each, at scale 16384.
struct FourPoints {
    Int32x4 x, y, z;
};

// M times four vertices. With entries within MaxMatrixEntry and i16 coordinates, neither a
// multiplyAddPairs pair nor the sum of the three products can overflow: 3 * 16387 * 32768 < 2^31.
FourPoints rotateFour(const MatrixFactors& m, const Vertex* vertices, const FourIndices& index) {
    const Vertex& v0 = vertices[index.i0];
    const Vertex& v1 = vertices[index.i1];
    const Vertex& v2 = vertices[index.i2];
    const Vertex& v3 = vertices[index.i3];
    const auto xy = simd::as<Int16x8>(simd::fourLanes(packPair(v0.x, v0.y), packPair(v1.x, v1.y),
                                                      packPair(v2.x, v2.y), packPair(v3.x, v3.y)));
    const Int16x8 z0 = simd::fourEvenLanes(v0.z, v1.z, v2.z, v3.z);
    const auto row = [&](std::size_t r) {
        return simd::multiplyAddPairs(xy, m.xy[r]) + simd::multiplyAddPairs(z0, m.z[r]);
    };
    return {row(0), row(1), row(2)};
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
    const std::int32_t z1 = add32(mulFix14At64(y, r.sinAlpha), mulFix14At64(z, r.cosAlpha));
    const std::int32_t y1 = sub32(mulFix14At64(y, r.cosAlpha), mulFix14At64(z, r.sinAlpha));
    const std::int32_t zOut = add32(mulFix14At64(z1, r.cosBeta), mulFix14At64(x, r.sinBeta));
    const std::int32_t x2 = sub32(mulFix14At64(x, r.cosBeta), mulFix14At64(z1, r.sinBeta));
    const std::int32_t xOut = sub32(mulFix14At64(x2, r.cosGamma), mulFix14At64(y1, r.sinGamma));
    const std::int32_t yOut = add32(mulFix14At64(x2, r.sinGamma), mulFix14At64(y1, r.cosGamma));
    return {xOut, yOut, zOut};
}

void setObjectRotation(ObjectRotation& rotation, const scene::TrigTables& trig, int alpha, int beta,
                       int gamma) {
    rotation.alpha = alpha;
    rotation.beta = beta;
    rotation.gamma = gamma;
    // Every factor is at most 16384 in magnitude, so the 32-bit products never wrap.
    const fixed::Fix14 sa = scene::sine(trig, alpha), ca = scene::cosine(trig, alpha);
    const fixed::Fix14 sb = scene::sine(trig, beta), cb = scene::cosine(trig, beta);
    const fixed::Fix14 sg = scene::sine(trig, gamma), cg = scene::cosine(trig, gamma);
    const fixed::Fix14 t1 = mulFix14At32(sa, sb);
    const fixed::Fix14 t2 = mulFix14At32(ca, sb);
    auto& m = rotation.m;
    m[0][0] = mulFix14At32(cg, cb);
    m[0][1] = -(mulFix14At32(t1, cg) + mulFix14At32(ca, sg));
    m[0][2] = mulFix14At32(sa, sg) - mulFix14At32(t2, cg);
    m[1][0] = mulFix14At32(sg, cb);
    m[1][1] = mulFix14At32(ca, cg) - mulFix14At32(t1, sg);
    m[1][2] = -(mulFix14At32(t2, sg) + mulFix14At32(sa, cg));
    m[2][0] = sb;
    m[2][1] = mulFix14At32(sa, cb);
    m[2][2] = mulFix14At32(ca, cb);
}

void computeEyePoint(EyePoint& eye, const ObjectRotation& rotation, const scene::TrigTables& trig) {
    // The viewer is taken to sit 30000 units back along the viewing axis from the ship's centre.
    const Vec3 e = inverseRotate(rotation, trig, {0, 0, -30000});
    eye = {e[0] >> Fix14Bits, e[1] >> Fix14Bits, e[2] >> Fix14Bits};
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
    // The needed vertices as a list, so that the projection takes them four at a time.
    std::uint16_t* const list = work.neededList.data();
    const std::uint32_t neededCount =
        listNeededVertices(work.vertexNeeded.data(), model.vertexCount, list);
    if (neededCount == 0) {
        return;
    }
    // The last one again up to a multiple of four: projecting a vertex twice writes the same.
    for (std::uint32_t k = neededCount; k % 4 != 0; ++k) {
        list[k] = list[neededCount - 1];
    }
    const MatrixFactors m = matrixFactors(rotation);
    raster::ProjectedVertices& out = work.projected;
    const auto offsetXs = simd::splat<Int32x4>(offsetX);
    const auto offsetYs = simd::splat<Int32x4>(offsetY);
    const auto objectDepths = simd::splat<Int32x4>(objectDepth);
    Int32x4 anyBehind{};
    // Lane by lane the same steps as one vertex at a time: depth, then the division by den
    // truncating towards zero, then the marks. Only listed vertices are written.
    for (std::uint32_t k = 0; k < neededCount; k += 4) {
        const FourIndices index{list[k], list[k + 1], list[k + 2], list[k + 3]};
        const FourPoints p = rotateFour(m, model.vertices.data(), index);
        const Int32x4 halfDepth = p.z >> 15;
        index.scatter(out.depth.data(), halfDepth + 32768);
        const Int32x4 px = simd::add32(p.x >> 6, offsetXs);
        const Int32x4 py = simd::add32(p.y >> 6, offsetYs);
        const Int32x4 den = simd::add32(halfDepth + halfDepth, objectDepths);
        Int32x4 column = simd::add32(simd::divideTruncating4(px, den),
                                     simd::splat<Int32x4>(raster::CentreColumn));
        Int32x4 row =
            simd::add32(simd::divideTruncating4(py, den), simd::splat<Int32x4>(raster::CentreRow));
        const Int32x4 isOnRows = (row > 0) & (row < raster::SceneRows);
        // The filler sends marked vertices down its clipping path. At or behind the camera
        // plane (den <= 0) no column exists: such a vertex gets the mark and row 0, and its
        // triangles are dropped below.
        const Int32x4 isBehind = den < 1;
        const Int32x4 isMarked = ~(~isBehind & isOnRows) & raster::OffRowsMark;
        column = (~isBehind & column) | isMarked;
        row = ~isBehind & row;
        index.scatter(out.screenX.data(), column);
        index.scatter(out.screenY.data(), row);
        anyBehind |= isBehind;
    }
    if (simd::topBits(simd::as<simd::Int8x16>(anyBehind)) == 0) {
        return;
    }
    // Rare: some needed vertex is at or behind the camera plane. Every vertex of a visible
    // triangle was needed, so its depth is fresh, and den follows from it.
    const auto isBehindCamera = [&](std::uint16_t v) {
        return add32(2 * (out.depth[v] - 32768), objectDepth) <= 0;
    };
    for (raster::PolygonRecord& polygon : model.polygons) {
        if (polygon.visible != 0 &&
            (isBehindCamera(polygon.vertex[0]) || isBehindCamera(polygon.vertex[1]) ||
             isBehindCamera(polygon.vertex[2]))) {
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
