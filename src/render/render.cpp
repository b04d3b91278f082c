// FIXME: placeholder so that the program links before the renderer lands.
#include "render/render.h"

namespace render {

bool prepareRenderer(Renderer&) { return true; }
void startPass(Renderer&, scene::Scene& scene) { scene::initScene(scene); }
void stepScene(Renderer&, scene::Scene& scene) { scene::updateScene(scene); }
void renderScene(Renderer& renderer, scene::Scene&, display::Display&) { ++renderer.framesDrawn; }
std::span<std::uint8_t> stagingBuffer(Renderer&) { return {}; }

}  // namespace render
