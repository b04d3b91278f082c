// Stars and sun.
#include "render/background.h"

#include <algorithm>

#include "data/little_endian.h"
#include "fixed/fixed.h"
#include "simd/lanes.h"

namespace render {
namespace {

using simd::Int32x4;

using raster::CentreColumn;
using raster::CentreRow;
// Directions this close to a right angle with the viewing axis are not projected.
constexpr std::int32_t MinDepth = 128;

// The stars are taken four at a time.
static_assert(StarCount % 4 == 0);

// One factor of the camera rotation in every lane.
struct CameraFactors {
    Int32x4 sinAlpha, cosAlpha, sinBeta, cosBeta, sinGamma, cosGamma;
    explicit CameraFactors(const CameraRotation& r)
        : sinAlpha(simd::splat<Int32x4>(r.sinAlpha)),
          cosAlpha(simd::splat<Int32x4>(r.cosAlpha)),
          sinBeta(simd::splat<Int32x4>(r.sinBeta)),
          cosBeta(simd::splat<Int32x4>(r.cosBeta)),
          sinGamma(simd::splat<Int32x4>(r.sinGamma)),
          cosGamma(simd::splat<Int32x4>(r.cosGamma)) {}
};

Int32x4 scaled(Int32x4 factor, Int32x4 v) {
    return simd::multiplyLow(factor, v) >> fixed::Fix14Bits;
}

// Negates the lanes where `mask` is all ones: (v ^ -1) - (-1) = -v.
Int32x4 negateWhere(Int32x4 v, Int32x4 mask) {
    return (v ^ mask) - mask;
}

// rotateToCamera on four stars. A star's components are 16-bit and every factor is at most
// 16384 in magnitude, so the partial results stay below 2^17 and every product below 2^31:
// 32-bit lanes give exactly what the 64-bit products floored by 14 bits give.
void rotateFourStars(const CameraFactors& r, const Star* star, Int32x4& xOut, Int32x4& yOut,
                     Int32x4& zOut) {
    const Int32x4 x = simd::fourLanes(star[0].x, star[1].x, star[2].x, star[3].x);
    const Int32x4 y = simd::fourLanes(star[0].y, star[1].y, star[2].y, star[3].y);
    const Int32x4 z = simd::fourLanes(star[0].z, star[1].z, star[2].z, star[3].z);
    const Int32x4 z1 = scaled(r.sinAlpha, y) + scaled(r.cosAlpha, z);
    const Int32x4 y1 = scaled(r.cosAlpha, y) - scaled(r.sinAlpha, z);
    zOut = scaled(r.cosBeta, z1) + scaled(r.sinBeta, x);
    const Int32x4 x2 = scaled(r.cosBeta, x) - scaled(r.sinBeta, z1);
    xOut = scaled(r.cosGamma, x2) - scaled(r.sinGamma, y1);
    yOut = scaled(r.sinGamma, x2) + scaled(r.cosGamma, y1);
}

void drawStars(std::span<std::uint8_t> pixels, const CameraRotation& camera,
               const StarTable& stars) {
    const CameraFactors factors(camera);
    std::uint8_t offScreen = 0;  // where the stars that are not shown are written
    for (std::size_t i = 0; i < StarCount; i += 4) {
        Int32x4 x, y, z;
        rotateFourStars(factors, &stars[i], x, y, z);
        // A star behind the camera shows in the opposite direction: every record lights one
        // point of the half sky in front.
        const Int32x4 behind = z < 0;
        x = negateWhere(x, behind);
        y = negateWhere(y, behind);
        z = negateWhere(z, behind);
        // |x| and |y| stay below 2^17, so 256 times them fits easily. Lanes at or below
        // MinDepth are divided by something, but not shown.
        const Int32x4 column = simd::divideTruncating4(x << 8, z) + CentreColumn;
        const Int32x4 row = simd::divideTruncating4(y << 8, z) + CentreRow;
        const Int32x4 shown = (z > MinDepth) & ~(column < 0) & (column < raster::ScreenWidth) &
                              ~(row < 0) & (row < raster::SceneRows);
        alignas(16) std::int32_t columns[4], rows[4], isShown[4];
        simd::store(columns, column);
        simd::store(rows, row);
        simd::store(isShown, shown);
        // In the table's order, so that of two stars on one pixel the later one stays.
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint8_t* const at = isShown[lane] != 0
                                         ? &pixels[static_cast<std::size_t>(
                                               rows[lane] * raster::ScreenWidth + columns[lane])]
                                         : &offScreen;
            *at = stars[i + lane].colour;
        }
    }
}

}  // namespace

bool loadStars(StarTable& stars, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != StarCount * StarRecordBytes) {
        return false;
    }
    for (std::size_t i = 0; i < StarCount; ++i) {
        const std::span<const std::uint8_t> r = bytes.subspan(i * StarRecordBytes, StarRecordBytes);
        stars[i] = {static_cast<std::int16_t>(data::readU16(r, 0)),
                    static_cast<std::int16_t>(data::readU16(r, 2)),
                    static_cast<std::int16_t>(data::readU16(r, 4)), r[6]};
    }
    return true;
}

void drawSun(std::span<std::uint8_t> pixels, raster::CircleTable& circle, int cx, int cy) {
    constexpr int Width = raster::ScreenWidth;
    constexpr int Rows = raster::SceneRows;
    if (cx + SunRadius < 0 || cx - SunRadius >= Width || cy + SunRadius < 0 ||
        cy - SunRadius >= Rows) {
        return;
    }
    raster::buildCircleTable(circle, SunRadius);
    for (int j = -SunRadius; j <= SunRadius; ++j) {
        const int row = cy + j;
        if (row < 0 || row >= Rows) {
            continue;
        }
        const int half = circle.at(j);
        const int left = std::max(cx - half, 0);
        const int right = std::min(cx + half, Width - 1);
        for (int column = left; column <= right; ++column) {
            pixels[static_cast<std::size_t>(row * Width + column)] = SunColour;
        }
    }
}

Vec3 drawBackground(std::span<std::uint8_t> pixels, const CameraRotation& camera,
                    const StarTable& stars, raster::CircleTable& circle, Stars drawsStars,
                    Sun drawsSun) {
    if (drawsStars == Stars::Drawn) {
        drawStars(pixels, camera, stars);
    }

    const Vec3 light = rotateToCamera(camera, SunDirection);
    if (light[2] <= MinDepth || drawsSun == Sun::Hidden) {
        return light;
    }
    drawSun(pixels, circle, 256 * light[0] / light[2] + CentreColumn,
            256 * light[1] / light[2] + CentreRow);
    return light;
}

}  // namespace render
