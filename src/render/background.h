// The background of every frame: the star field and the sun at infinite distance, which turn
// with the camera but never move with it. Drawing the sun yields the frame's light vector.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "raster/raster.h"
#include "render/mesh.h"

namespace render {

constexpr int StarCount = 240;
constexpr int StarRecordBytes = 8;

struct Star {
    std::int16_t x, y, z;  // direction in world axes, length 16384
    std::uint8_t colour;   // palette index
};

using StarTable = std::array<Star, StarCount>;

// Reads the 240 little-endian star records; false when the size is wrong.
[[nodiscard]] bool loadStars(StarTable& stars, std::span<const std::uint8_t> bytes);

constexpr Vec3 SunDirection{9455, -9455, -9455};  // world direction towards the sun
constexpr int SunRadius = 7;
constexpr std::uint8_t SunColour = 15;

// Fills the sun's disc of radius 7 about (centreX, centreY), clipped to rows 0 to 233 and
// columns 0 to 319; nothing when the centre lies more than 7 pixels beyond an edge.
void drawSun(std::span<std::uint8_t> pixels, raster::CircleTable& circle, int centreX, int centreY);

// Draws the stars and the sun into rows 0 to 233 of a 320-wide page (never the depth buffer)
// and returns the light vector: the sun's direction in camera space, set even when the sun
// itself is behind the camera or off the screen. A view may leave either out; the light
// vector is the same.
enum class Stars { Drawn, Hidden };
enum class Sun { Drawn, Hidden };
Vec3 drawBackground(std::span<std::uint8_t> pixels, const CameraRotation& camera,
                    const StarTable& stars, raster::CircleTable& circle,
                    Stars drawsStars = Stars::Drawn, Sun drawsSun = Sun::Drawn);

}  // namespace render
