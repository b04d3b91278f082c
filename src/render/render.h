// The scene renderer: model set and selection, mesh transformation, culling, lighting and
// projection, the star field and the sun, and the per-frame drawing order.
#pragma once

#include <cstdint>
#include <span>

#include "display/display.h"
#include "scene/scene.h"

namespace render {

// FIXME: placeholder until the renderer lands; the renderer's owner replaces this file.
struct Renderer {
    std::uint32_t framesDrawn = 0;
    scene::SceneData sceneData;
};

// Start-up: makes the built-in models ready. false when the built-in data is missing or broken.
[[nodiscard]] bool prepareRenderer(Renderer& renderer);
// Pass start: invalidateLighting, selectModel for model A, initScene.
void startPass(Renderer& renderer, scene::Scene& scene);
// One animation step (updateScene), with the model switch and lighting invalidations it asks for.
void stepScene(Renderer& renderer, scene::Scene& scene);
// Draws the frame into the display's DrawingPage (after clearFrame).
void renderScene(Renderer& renderer, scene::Scene& scene, display::Display& display);
// The 14,400 bytes of the projected-vertex arrays, lent to the bank loader before the first frame.
std::span<std::uint8_t> stagingBuffer(Renderer& renderer);

}  // namespace render
