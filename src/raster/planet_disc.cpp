// The midpoint circle table and the lit planet disc drawn with it.
#include <cassert>
#include <cstdint>

#include "raster/raster.h"

namespace raster {
namespace {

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

constexpr std::uint16_t high(std::uint16_t accumulator) {
    return static_cast<std::uint8_t>(accumulator >> 8);
}

// One column of the disc. A second midpoint circle, of the column's half-height, walks the
// sphere's surface: (k, z) is a row offset and the height above the disc at it, so rows
// cy + k and cy - k are shaded for height z, and rows cy + z and cy - z for height k. The four
// accumulators are 8.8 shades that wrap in 16 bits; later writes win where rows repeat.
template <bool ClipRows>
void drawColumn(std::uint8_t* pixels, int column, int centreRow, int halfHeight,
                std::uint16_t columnShade, std::uint16_t stepY, std::uint16_t stepZ) {
    const auto h = static_cast<std::uint16_t>(halfHeight);
    std::uint16_t a = static_cast<std::uint16_t>(columnShade + h * stepZ + ShadeBase);
    std::uint16_t b = a;
    std::uint16_t c = static_cast<std::uint16_t>(columnShade + h * stepY + ShadeBase);
    std::uint16_t d = static_cast<std::uint16_t>(columnShade - h * stepY + ShadeBase);
    int k = 0;
    int z = halfHeight;
    int e = 3 - 2 * halfHeight;

    auto put = [&](int row, std::uint16_t accumulator) {
        if constexpr (ClipRows) {
            if (row < 0 || row > LastSceneRow)
                return;
        }
        pixels[row * ScreenWidth + column] = high(accumulator);
    };
    while (k <= z) {
        put(centreRow + k, a);
        put(centreRow - k, b);
        if (e >= 0) {
            put(centreRow + z, c);
            put(centreRow - z, d);
            c = static_cast<std::uint16_t>(c - stepY);
            d = static_cast<std::uint16_t>(d + stepY);
            a = static_cast<std::uint16_t>(a - stepZ);
            b = static_cast<std::uint16_t>(b - stepZ);
            e += 4 - 4 * z;
            --z;
        }
        ++k;
        e += 4 * k + 2;
        a = static_cast<std::uint16_t>(a + stepY);
        b = static_cast<std::uint16_t>(b - stepY);
        c = static_cast<std::uint16_t>(c + stepZ);
        d = static_cast<std::uint16_t>(d + stepZ);
    }
}

template <bool ClipRows>
void drawColumns(std::uint8_t* pixels, const CircleTable& circle, int centreX, int centreY,
                 int radius, std::uint16_t rightShade, std::uint16_t stepX, std::uint16_t stepY,
                 std::uint16_t stepZ) {
    // Columns right of the screen are stepped without drawing; the walk stops at column -1.
    int column = centreX + radius;
    std::uint16_t columnShade = rightShade;
    if (column >= ScreenWidth) {
        const int skipped = column - (ScreenWidth - 1);
        columnShade = static_cast<std::uint16_t>(columnShade - skipped * stepX);
        column = ScreenWidth - 1;
    }
    for (; column >= centreX - radius && column >= 0; --column) {
        const int halfHeight = circle.at(column - centreX);
        // A disc cut by the top or bottom still has whole columns near its sides.
        if (ClipRows && (centreY - halfHeight < 0 || centreY + halfHeight > LastSceneRow)) {
            drawColumn<true>(pixels, column, centreY, halfHeight, columnShade, stepY, stepZ);
        } else {
            drawColumn<false>(pixels, column, centreY, halfHeight, columnShade, stepY, stepZ);
        }
        columnShade = static_cast<std::uint16_t>(columnShade - stepX);
    }
}

}  // namespace

void buildCircleTable(CircleTable& table, int radius) {
    assert(radius >= 0 && radius <= MaxRadius);
    table.radius = radius;
    auto set = [&](int offset, int halfWidth) {
        const auto value = static_cast<std::uint8_t>(halfWidth);
        table.halfWidth[static_cast<std::size_t>(radius + offset)] = value;
        table.halfWidth[static_cast<std::size_t>(radius - offset)] = value;
    };
    int x = 0;
    int y = radius;
    int e = 3 - 2 * radius;  // always odd, so never 0
    while (x <= y) {
        set(x, y);
        if (e <= 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            set(y, x);
            --y;
        }
        ++x;
    }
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
    // The shade is 160 + (light . normal) with the normal (u, v, -w) / radius: z faces away.
    const std::uint16_t stepZ = shadeStep(-lightZ, radius);
    const std::uint16_t stepY = shadeStep(lightY, radius);
    const std::uint16_t stepX = shadeStep(lightX, radius);
    const auto rightShade = static_cast<std::uint16_t>(lightX * 256);

    if (centreY - radius >= 0 && centreY + radius <= LastSceneRow) {
        drawColumns<false>(target.pixels.data(), circle, centreX, centreY, radius, rightShade,
                           stepX, stepY, stepZ);
    } else {
        drawColumns<true>(target.pixels.data(), circle, centreX, centreY, radius, rightShade, stepX,
                          stepY, stepZ);
    }
}

}  // namespace raster
