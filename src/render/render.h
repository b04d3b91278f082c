// The scene renderer: model set and selection, mesh transformation, culling, lighting and
// projection, the star field and the sun, and the per-frame drawing order.
#pragma once

#include <cstdint>
#include <span>

#include "display/display.h"
#include "raster/raster.h"
#include "render/background.h"
#include "render/mesh.h"
#include "render/model.h"
#include "scene/scene.h"

namespace render {

// Everything the renderer keeps for the whole run: the built-in data it loaded at start-up
// (the scene's tables and scripts too, which the animation borrows), the two models, the
// current model, the mesh stages' state and their working arrays. About 200 KB; nothing in it
// is allocated after start-up.
struct Renderer {
    scene::SceneData sceneData;
    StarTable stars{};
    ModelBlock modelA;
    ModelBlock modelB;
    ModelSet current;
    CameraRotation camera;
    ObjectRotation object;
    EyePoint eye;
    LightCache light;
    Vec3 lightVector{};  // the sun's direction in camera space, set by every frame's background
    WorkingArrays work;
    raster::CircleTable circle;
};

// Start-up: loads and checks the models, tables, stars and scripts. false when any built-in
// data is missing or broken.
[[nodiscard]] bool prepareRenderer(Renderer& renderer);
// Pass start: invalidateLighting, selectModel for model A, initScene.
void startPass(Renderer& renderer, scene::Scene& scene);
// One animation step (updateScene), with the model switch and lighting invalidations it asks for.
void stepScene(Renderer& renderer, scene::Scene& scene);
// Draws the frame into the display's DrawingPage (after clearFrame).
void renderScene(Renderer& renderer, scene::Scene& scene, display::Display& display);
// Draws the frame into any 320-wide page and depth buffer; renderScene's body.
void renderSceneInto(Renderer& renderer, scene::Scene& scene, raster::Target target);
// The 14,400 bytes of the projected-vertex arrays, lent to the bank loader before the first frame.
std::span<std::uint8_t> stagingBuffer(Renderer& renderer);

// The colour of a normal of the current model, for the filler.
raster::ShadeSource shadeSource(Renderer& renderer);

}  // namespace render
