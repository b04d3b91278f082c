// The model-block validator over any block; a block it accepts is then drawn as the ship of
// the first frames of a pass, so every index the validator let through is used for real.
#include <cstdlib>
#include <memory>
#include <vector>

#include "render/render.h"

namespace {

struct World {
    render::Renderer renderer;
    scene::Scene scene;
    display::Display display;
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(display::DepthEntries);
};

constexpr int DrawnFrames = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto world = [] {
        auto made = std::make_unique<World>();
        if (!scene::loadScene(made->scene) || !render::prepareRenderer(made->renderer)) {
            std::abort();
        }
        made->display.depth = made->depth;
        return made;
    }();
    render::Renderer& renderer = world->renderer;
    const render::ModelLoad result = render::loadModel(renderer.modelA, {data, size});
    if (result != render::ModelLoad::Ok) {
        if (renderer.modelA.vertexCount != 0 || renderer.modelA.polygonCount != 0) {
            std::abort();  // a refused block must leave nothing to draw
        }
        return 0;
    }
    scene::initScene(world->scene);
    for (int frame = 0; frame < DrawnFrames; ++frame) {
        scene::updateScene(world->scene);
        display::clearFrame(world->display);
        render::renderScene(renderer, world->scene, world->display);
    }
    return 0;
}
