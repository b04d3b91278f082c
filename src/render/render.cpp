// FIXME: placeholder so that the program links before the renderer lands.
#include "render/render.h"

namespace render {

bool prepareRenderer(Renderer& renderer) {
    return scene::loadSceneData(renderer.sceneData);
}
void startPass(Renderer&, scene::Scene& scene) {
    scene::initScene(scene);
}
void stepScene(Renderer& renderer, scene::Scene& scene) {
    scene::updateScene(scene, renderer.sceneData);
}
void renderScene(Renderer& renderer, scene::Scene&, display::Display&) {
    ++renderer.framesDrawn;
}
std::span<std::uint8_t> stagingBuffer(Renderer&) {
    return {};
}

}  // namespace render
