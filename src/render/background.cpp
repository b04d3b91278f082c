// Stars and sun.
#include "render/background.h"

#include <algorithm>

namespace render {
namespace {

constexpr int CentreColumn = 160;
constexpr int CentreRow = 117;
// Directions this close to a right angle with the viewing axis are not projected.
constexpr std::int32_t MinDepth = 128;

}  // namespace

bool loadStars(StarTable& stars, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != StarCount * StarRecordBytes) {
        return false;
    }
    for (std::size_t i = 0; i < StarCount; ++i) {
        const std::span<const std::uint8_t> r = bytes.subspan(i * StarRecordBytes, StarRecordBytes);
        stars[i] = {static_cast<std::int16_t>(r[0] | (r[1] << 8)),
                    static_cast<std::int16_t>(r[2] | (r[3] << 8)),
                    static_cast<std::int16_t>(r[4] | (r[5] << 8)), r[6]};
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
                    const StarTable& stars, raster::CircleTable& circle) {
    constexpr int Width = raster::ScreenWidth;
    constexpr int Rows = raster::SceneRows;
    for (const Star& star : stars) {
        Vec3 v = rotateToCamera(camera, {star.x, star.y, star.z});
        // A star behind the camera shows in the opposite direction: every record lights one
        // point of the half sky in front.
        if (v[2] < 0) {
            v = {-v[0], -v[1], -v[2]};
        }
        if (v[2] <= MinDepth) {
            continue;
        }
        // |x| and |y| stay near 16384, so 256 times them fits easily.
        const int column = 256 * v[0] / v[2] + CentreColumn;
        const int row = 256 * v[1] / v[2] + CentreRow;
        if (column >= 0 && column < Width && row >= 0 && row < Rows) {
            pixels[static_cast<std::size_t>(row * Width + column)] = star.colour;
        }
    }

    const Vec3 light = rotateToCamera(camera, SunDirection);
    if (light[2] <= MinDepth) {
        return light;
    }
    drawSun(pixels, circle, 256 * light[0] / light[2] + CentreColumn,
            256 * light[1] / light[2] + CentreRow);
    return light;
}

}  // namespace render
