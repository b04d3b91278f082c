// The midpoint circle table and the lit planet disc drawn with it.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "raster/raster.h"
#include "simd/lanes.h"

namespace raster {
namespace {

using simd::UInt16x8;
using simd::UInt8x16;

constexpr std::int32_t LastSceneRow = SceneRows - 1;
constexpr std::uint16_t ShadeBase = 0xA000;  // palette index 160 in the high byte

// Bits 8 to 15 of a light-vector component as a signed byte: the light's length becomes about 64.
std::int32_t lightByte(std::int32_t component) {
    return static_cast<std::int8_t>(static_cast<std::uint32_t>(component) >> 8);
}

// Shade step of the 8.8 accumulators per pixel: 256 * component / radius, truncated towards zero
// and kept in 16 bits.
std::uint16_t shadeStep(std::int32_t component, int radius) {
    return static_cast<std::uint16_t>(component * 256 / radius);
}

// The first octant of the midpoint circle of `radius`: point(x, y) at every step, and
// point(y, x) for the offset y just before y drops by one. Later points win where an offset
// comes twice; the two calls then carry the same pair.
template <class Point>
constexpr void walkOctant(int radius, Point point) {
    int x = 0;
    int y = radius;
    int e = 3 - 2 * radius;  // always odd, so never 0
    while (x <= y) {
        point(x, y);
        if (e <= 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            point(y, x);
            --y;
        }
        ++x;
    }
}

// How the disc is shaded. Its columns run from centreX + radius leftwards, the column shade
// starting at lightX * 256 and stepping down by stepX. In a column of half-height h a second
// midpoint circle, of radius h, walks the sphere's surface: (k, z) is a row offset and the height
// above the disc at it, and four 8.8 accumulators that wrap in 16 bits shade rows centreY + k
// and centreY - k for height z, then rows centreY + z and centreY - z for height k. That walk
// visits the points of walkOctant(h) in the same order, and each accumulator, when written, is
//     columnShade + ShadeBase + v * stepY + depth * stepZ   (mod 65536)
// for the row offset v it paints and the depth of its point. A row painted twice gets the same
// value both times. So a pixel follows from its column, its row offset v and the circle of
// radius h at |v|, which the depth table below holds, and the disc can be painted in any order:
// here 16 columns at a time, so that every store is 16 pixels of a row.
constexpr int depthOffset(int halfHeight) {
    return halfHeight * (halfHeight + 1) / 2;
}
constexpr int DepthLoadBytes = 16;
// The circles of radius 0 to MaxRadius at offsets 0 to radius, one after the other, and room for
// a 16-byte load from any row offset up to MaxRadius of any circle.
constexpr int DepthTableBytes = depthOffset(MaxRadius + 1) + DepthLoadBytes;
using DepthTable = std::array<std::uint8_t, DepthTableBytes>;

constexpr DepthTable makeDepthTable() {
    DepthTable table{};
    for (int radius = 0; radius <= MaxRadius; ++radius) {
        const int at = depthOffset(radius);
        walkOctant(radius, [&](int offset, int depth) {
            table[static_cast<std::size_t>(at + offset)] = static_cast<std::uint8_t>(depth);
        });
    }
    return table;
}
constexpr DepthTable Depths = makeDepthTable();
static_assert(depthOffset(MaxRadius) + MaxRadius + DepthLoadBytes <= DepthTableBytes);

const std::uint8_t* depthOf(int halfHeight) {
    return Depths.data() + depthOffset(halfHeight);
}

// Transposes 16 rows of 16 bytes in place. One round interleaves row i with row i + 8, which
// rotates each byte's 8-bit address (row, column) left by one bit; four rounds swap row and
// column. The loops are unrolled so that the rows can live in registers. (std::array would drop
// the vector type's alignment attribute, so the square is a plain array.)
struct ByteSquare {
    UInt8x16 rows[16];
};

void transpose16(ByteSquare& square) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        ByteSquare next;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            next.rows[2 * i] = simd::interleaveLow(square.rows[i], square.rows[i + 8]);
            next.rows[2 * i + 1] = simd::interleaveHigh(square.rows[i], square.rows[i + 8]);
        }
        square = next;
    }
}

// The disc's shading in the frame of its centre: pixel (centreX + u, centreY + v) of the column
// of half-height h = circle.at(u) is high(originShade + u * stepX + v * stepY + d * stepZ) with
// d = depthOf(h)[|v|], in 16-bit wrapping arithmetic.
struct Disc {
    int centreX = 0;
    int centreY = 0;
    std::uint16_t originShade = 0;
    std::uint16_t stepX = 0;
    std::uint16_t stepY = 0;
    std::uint16_t stepZ = 0;
};

constexpr int BlockColumns = 16;
static_assert(ScreenWidth >= BlockColumns);

// What a block of 16 adjacent columns needs: per lane, the shade at the row of the centre and
// depth 0, the column's circle of depths, and 1 + its half-height (0 for a column not drawn).
struct ColumnBlock {
    alignas(16) std::array<std::uint16_t, BlockColumns> shade;
    alignas(16) std::array<std::uint8_t, BlockColumns> rowLimit;
    std::array<const std::uint8_t*, BlockColumns> depths;
    int maxHalfHeight = 0;
    int wholeRows = 0;  // row offsets below this are drawn in every lane
};

ColumnBlock prepareBlock(const Disc& disc, const CircleTable& circle, int firstColumn,
                         int firstDrawn, int lastDrawn) {
    ColumnBlock block;
    block.wholeRows = MaxRadius + 1;
    for (int lane = 0; lane < BlockColumns; ++lane) {
        const auto i = static_cast<std::size_t>(lane);
        const int column = firstColumn + lane;
        const int u = column - disc.centreX;
        const bool isDrawn = column >= firstDrawn && column <= lastDrawn;
        const int halfHeight = isDrawn ? circle.at(u) : 0;
        const int rowLimit = isDrawn ? halfHeight + 1 : 0;
        block.shade[i] = static_cast<std::uint16_t>(disc.originShade + u * disc.stepX);
        block.rowLimit[i] = static_cast<std::uint8_t>(rowLimit);
        block.depths[i] = depthOf(halfHeight);
        block.maxHalfHeight = std::max(block.maxHalfHeight, halfHeight);
        block.wholeRows = std::min(block.wholeRows, rowLimit);
    }
    return block;
}

// One block of columns, rows centreY +- v for v from firstOffset to lastOffset; rows off the
// screen are skipped, and a lane keeps the page's bytes where v passes its column's half-height.
// The depths of 16 row offsets are loaded column by column and transposed into rows.
void drawBlock(std::uint8_t* pixels, const Disc& disc, const ColumnBlock& block, int firstColumn,
               int firstOffset, int lastOffset) {
    assert(firstColumn >= 0 && firstColumn + BlockColumns <= ScreenWidth);
    assert(firstOffset >= 0 && lastOffset <= MaxRadius);  // the depth loads stay in the table
    const auto stepY = simd::splat<UInt16x8>(disc.stepY);
    const auto stepZ = simd::splat<UInt16x8>(disc.stepZ);
    const auto rowLimit = simd::load<UInt8x16>(block.rowLimit.data());
    const auto shadeLow = simd::load<UInt16x8>(block.shade.data());
    const auto shadeHigh = simd::load<UInt16x8>(block.shade.data() + 8);
    std::uint8_t* const columnPixels = pixels + firstColumn;
    for (int top = firstOffset; top <= lastOffset; top += DepthLoadBytes) {
        ByteSquare depths;
        for (int lane = 0; lane < BlockColumns; ++lane) {
            depths.rows[lane] =
                simd::load<UInt8x16>(block.depths[static_cast<std::size_t>(lane)] + top);
        }
        transpose16(depths);
        const int rows = std::min(DepthLoadBytes, lastOffset - top + 1);
        auto offsetBytes = simd::splat<UInt8x16>(top);
        auto rowShade = simd::splat<UInt16x8>(top * disc.stepY);
        int below = disc.centreY + top;
        int above = disc.centreY - top;
        // Invariant: depths.rows[j] holds every lane's depth at row offset v = top + j; v is
        // each byte of offsetBytes, rowShade is v * stepY, and below and above are centreY +- v.
        for (int j = 0; j < rows; ++j) {
            const int v = top + j;
            const UInt8x16 depth = depths.rows[j];
            const UInt16x8 low = shadeLow + simd::widenLow(depth) * stepZ;
            const UInt16x8 high = shadeHigh + simd::widenHigh(depth) * stepZ;
            const auto outside = simd::as<UInt8x16>(rowLimit <= offsetBytes);
            const bool isWhole = v < block.wholeRows;
            auto put = [&](int row, UInt8x16 shades) {
                if (static_cast<unsigned>(row) > unsigned{LastSceneRow}) {
                    return;
                }
                std::uint8_t* const at = columnPixels + row * ScreenWidth;
                if (!isWhole) {
                    shades = (outside & simd::load<UInt8x16>(at)) | (~outside & shades);
                }
                simd::store(at, shades);
            };
            put(below, simd::highBytes(low + rowShade, high + rowShade));
            if (v > 0) {
                put(above, simd::highBytes(low - rowShade, high - rowShade));
            }
            offsetBytes += 1;
            rowShade += stepY;
            ++below;
            --above;
        }
    }
}

void drawDisc(std::uint8_t* pixels, const CircleTable& circle, const Disc& disc) {
    const int radius = circle.radius;
    const int firstDrawn = std::max(0, disc.centreX - radius);
    const int lastDrawn = std::min(ScreenWidth - 1, disc.centreX + radius);
    // The smallest and largest v for which row centreY + v or centreY - v is on the screen.
    const int firstOffset = std::max({0, -disc.centreY, disc.centreY - LastSceneRow});
    const int lastOffset = std::max(LastSceneRow - disc.centreY, disc.centreY);
    for (int start = firstDrawn; start <= lastDrawn; start += BlockColumns) {
        // A block never reaches past the row's end; the columns it repeats get the same bytes.
        const int firstColumn = std::min(start, ScreenWidth - BlockColumns);
        const ColumnBlock block = prepareBlock(disc, circle, firstColumn, firstDrawn, lastDrawn);
        drawBlock(pixels, disc, block, firstColumn, firstOffset,
                  std::min(lastOffset, block.maxHalfHeight));
    }
}

}  // namespace

void buildCircleTable(CircleTable& table, int radius) {
    assert(radius >= 0 && radius <= MaxRadius);
    table.radius = radius;
    walkOctant(radius, [&](int offset, int halfWidth) {
        const auto value = static_cast<std::uint8_t>(halfWidth);
        table.halfWidth[static_cast<std::size_t>(radius + offset)] = value;
        table.halfWidth[static_cast<std::size_t>(radius - offset)] = value;
    });
}

void drawPlanet(Target& target, CircleTable& circle, const std::array<std::int32_t, 3>& light,
                int centreX, int centreY, int radius) {
    assert(radius >= 1 && radius <= MaxRadius);
    assert(target.pixels.size() >= std::size_t{ScreenWidth} * SceneRows);
    const std::int64_t x = centreX;
    const std::int64_t y = centreY;
    if (x + radius < 0 || x - radius >= ScreenWidth || y + radius < 0 || y - radius >= SceneRows) {
        return;
    }
    buildCircleTable(circle, radius);

    const std::int32_t lightX = lightByte(light[0]);
    const std::int32_t lightY = lightByte(light[1]);
    const std::int32_t lightZ = lightByte(light[2]);
    // The shade is 160 + (light . normal) with the normal (u, v, -w) / radius: z faces away. The
    // rightmost column, u = radius, starts at lightX * 256.
    Disc disc;
    disc.centreX = centreX;
    disc.centreY = centreY;
    disc.stepZ = shadeStep(-lightZ, radius);
    disc.stepY = shadeStep(lightY, radius);
    disc.stepX = shadeStep(lightX, radius);
    disc.originShade = static_cast<std::uint16_t>(lightX * 256 - radius * disc.stepX + ShadeBase);
    drawDisc(target.pixels.data(), circle, disc);
}

}  // namespace raster
