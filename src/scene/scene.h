// The scene: the object table with its per-frame update, the camera, ship and target scripts,
// and the fixed-point trigonometry all motion uses.
#pragma once

#include <array>
#include <cstdint>

namespace scene {

using Angle = std::int16_t;  // 2048 units a turn, 16-bit wrap, masked to 11 bits for lookups

constexpr int ObjectSlots = 20;
constexpr std::uint32_t PassSteps = 3900;  // a pass ends when the camera's tick reaches this

// FIXME: placeholder until the scene lands; the scene's owner replaces this file's contents.
struct Scene {
    std::uint32_t cameraTick = 0;
};

void initScene(Scene& scene);
void updateScene(Scene& scene);

}  // namespace scene
