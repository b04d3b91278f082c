// Start-up and the renderer's catching up with the scene.
#include "render/render.h"

#include <cassert>

#include "data/embedded.h"

namespace render {
namespace {

std::uint8_t shadeOfNormal(void* context, std::uint16_t normal) {
    Renderer& renderer = *static_cast<Renderer*>(context);
    return normalShade(renderer.current, renderer.light, normal);
}

}  // namespace

bool prepareRenderer(Renderer& renderer) {
    return loadStars(renderer.stars, data::embeddedFile("stars.bin")) &&
           loadModel(renderer.modelA, data::embeddedFile("model-a.bin")) == ModelLoad::Ok &&
           loadModel(renderer.modelB, data::embeddedFile("model-b.bin")) == ModelLoad::Ok;
}

void followScene(Renderer& renderer, const scene::Scene& scene) {
    // Selecting the model only fills the current-model record, so it is done every frame
    // whether or not the model changed; the shade bytes wait for the light cache.
    if (scene.shipModel == scene::ShipModel::A) {
        selectModel(renderer.current, renderer.modelA, ModelAShading);
    } else {
        selectModel(renderer.current, renderer.modelB, ModelBShading);
    }
    if (scene.lightingChanges != renderer.lightingChangesSeen) {
        invalidateLighting(renderer.light);
        renderer.lightingChangesSeen = scene.lightingChanges;
    }
}

void renderScene(Renderer& renderer, const scene::Scene& scene, display::Display& display) {
    assert(display.depth.size() >= static_cast<std::size_t>(display::DepthEntries));
    renderSceneInto(renderer, scene, {display::drawingPixels(display), display.depth});
}

raster::ShadeSource shadeSource(Renderer& renderer) {
    return {&renderer, shadeOfNormal, renderer.current.normals};
}

}  // namespace render
