// The scene renderer: model set and selection, mesh transformation, culling, lighting and
// projection, the star field and the sun, and the per-frame drawing order.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "raster/raster.h"
#include "render/background.h"
#include "render/frame_tap.h"
#include "render/mesh.h"
#include "render/model.h"
#include "render/scene_order.h"
#include "scene/scene.h"

namespace render {

// Everything the renderer keeps for the whole run: the built-in data it loaded at start-up
// (the stars and both models), the current model, the mesh stages' state, its per-frame view
// of the object table and the working arrays. About 200 KB; nothing in it is allocated after
// start-up. It reads the scene and never writes it.
struct Renderer {
    StarTable stars{};
    ModelBlock modelA;
    ModelBlock modelB;
    ModelSet current;
    std::uint32_t lightingChangesSeen = 0;  // the scene's lightingChanges at the last followScene
    CameraRotation camera;
    ObjectRotation object;
    EyePoint eye;
    LightCache light;
    Vec3 lightVector{};  // the sun's direction in camera space, set by every frame's background
    FrameViews views{};  // the objects in camera space and their marks, rewritten every frame
    WorkingArrays work;
    raster::CircleTable circle;
};

// Start-up: loads and checks the models and the stars. false when any built-in data is
// missing or broken.
[[nodiscard]] bool prepareRenderer(Renderer& renderer);
// Catches up with the scene before anything reads the model or the light cache: makes the
// scene's ship model current, and invalidates the lighting when the scene's lighting changed
// (a new pass, a turning step, the model switch) since the last call. renderScene starts with it.
void followScene(Renderer& renderer, const scene::Scene& scene);
// Draws the frame into the display's DrawingPage (after clearFrame).
// The display's frame pages and depth buffer are the rasterisers' targets.
static_assert(raster::ScreenWidth == display::Width && raster::SceneRows == display::SceneRows);
void renderScene(Renderer& renderer, const scene::Scene& scene, display::Display& display);
// Draws the frame into any 320-wide page and depth buffer; renderScene's body. A view's own
// re-render of a frame passes a tap (the layers, the triangle limit, what was drawn).
void renderSceneInto(Renderer& renderer, const scene::Scene& scene, raster::Target target,
                     FrameTap* tap = nullptr);
// A mesh's triangles through the filler one at a time, in its order, as a tap asks: within its
// limit, logged, and each pixel write counted.
void fillTapped(FrameTap& tap, raster::Target& target, const raster::TriangleSet& triangles,
                std::uint32_t polygonCount, int slot, std::int32_t depth, bool isModelB);

// The colour of a normal of the current model, for the filler.
raster::ShadeSource shadeSource(Renderer& renderer);

}  // namespace render
