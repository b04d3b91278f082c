// Start-up, pass start and the animation step as the renderer sees them.
#include "render/render.h"

#include <cassert>

#include "data/embedded.h"

namespace render {
namespace {

std::uint8_t shadeOfNormal(void* context, std::uint16_t normal) {
    Renderer& renderer = *static_cast<Renderer*>(context);
    return normalShade(renderer.current, renderer.light, normal);
}

// The scene keeps what it wants of the renderer as requests, carried out right after each
// update and before anything reads the model or the light cache.
void applyRequests(Renderer& renderer, scene::Scene& scene) {
    const scene::RendererRequests requests = scene::takeRequests(scene);
    if (requests.selectModelB) {
        selectModel(renderer.current, renderer.modelB, ModelBShading);
    }
    if (requests.invalidateLighting) {
        invalidateLighting(renderer.light);
    }
}

}  // namespace

bool prepareRenderer(Renderer& renderer) {
    return scene::loadSceneData(renderer.sceneData) &&
           loadStars(renderer.stars, data::embeddedFile("stars.bin")) &&
           loadModel(renderer.modelA, data::embeddedFile("model-a.bin")) == ModelLoad::Ok &&
           loadModel(renderer.modelB, data::embeddedFile("model-b.bin")) == ModelLoad::Ok;
}

void startPass(Renderer& renderer, scene::Scene& scene) {
    invalidateLighting(renderer.light);
    selectModel(renderer.current, renderer.modelA, ModelAShading);
    scene::initScene(scene);
    applyRequests(renderer, scene);
}

void stepScene(Renderer& renderer, scene::Scene& scene) {
    scene::updateScene(scene, renderer.sceneData);
    applyRequests(renderer, scene);
}

void renderScene(Renderer& renderer, scene::Scene& scene, display::Display& display) {
    assert(display.depth.size() >= static_cast<std::size_t>(display::DepthEntries));
    renderSceneInto(renderer, scene, {display::drawingPixels(display), display.depth});
}

std::span<std::uint8_t> stagingBuffer(Renderer& renderer) {
    return {reinterpret_cast<std::uint8_t*>(&renderer.work.projected),
            sizeof(renderer.work.projected)};
}

raster::ShadeSource shadeSource(Renderer& renderer) {
    return {&renderer, shadeOfNormal, renderer.current.normals};
}

}  // namespace render
