// The renderer's views against the reference: a frame drawn again under a view's tap is the
// frame itself, its write counts are the reference filler's own, and its triangle limit and
// layers leave out exactly what they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "reference/reference.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

using reference::Columns;
using reference::SceneRows;
constexpr std::size_t Area = std::size_t{Columns} * SceneRows;

struct Drawn {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(Area);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(Area);
};

// The frame just drawn, drawn again from a copy of the renderer (the view's way: the demo's own
// renderer is never touched) with `tap`.
Drawn drawAgain(const render::Renderer& renderer, const scene::Scene& scene,
                render::FrameTap* tap) {
    auto copy = std::make_unique<render::Renderer>(renderer);
    Drawn drawn;
    std::fill(drawn.depth.begin(), drawn.depth.end(), std::uint16_t{0xFFFF});
    if (tap != nullptr) {
        tap->clearFindings();
        std::fill(tap->writes.begin(), tap->writes.end(), std::uint16_t{0});
    }
    render::renderSceneInto(*copy, scene, {drawn.pixels, drawn.depth}, tap);
    return drawn;
}

int differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return static_cast<int>(std::inner_product(a.begin(), a.end(), b.begin(), 0, std::plus<>(),
                                               [](auto x, auto y) { return x != y ? 1 : 0; }));
}

TEST(FrameTap, ViewsOfAPassAgreeWithTheFrameAndTheReference) {
    scene::Scene scene;
    auto renderer = std::make_unique<render::Renderer>();
    ASSERT_TRUE(scene::loadScene(scene) && render::prepareRenderer(*renderer));
    auto world = std::make_unique<reference::World>();
    ASSERT_TRUE(reference::loadWorld(*world));
    reference::Frame frame;
    auto tap = std::make_unique<render::FrameTap>();
    std::vector<std::uint16_t> writes(Area);

    scene::initScene(scene);
    reference::startPass(*world);
    Drawn own;
    int framesWithShips = 0;
    for (std::uint32_t step = 1; step <= scene::PassSteps; ++step) {
        scene::updateScene(scene);
        reference::updateScene(*world);
        std::fill(own.pixels.begin(), own.pixels.end(), std::uint8_t{0});
        std::fill(own.depth.begin(), own.depth.end(), std::uint16_t{0xFFFF});
        render::renderSceneInto(*renderer, scene, {own.pixels, own.depth});
        reference::clearFrame(frame);
        world->pixelWrites = 0;
        reference::renderScene(*world, frame);
        if (step % 37 != 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "frame " << step);
        ASSERT_EQ(differences(own.pixels, frame.pixels), 0) << "the program and the reference";

        // Every layer, no limit: the frame itself, depth included, and the reference's writes.
        tap->request = {};
        tap->writes = writes;
        const Drawn whole = drawAgain(*renderer, scene, tap.get());
        EXPECT_EQ(differences(whole.pixels, own.pixels), 0);
        EXPECT_EQ(whole.depth, own.depth);
        EXPECT_EQ(tap->pixelWrites, world->pixelWrites);
        EXPECT_EQ(std::accumulate(writes.begin(), writes.end(), std::uint64_t{0}),
                  tap->pixelWrites);
        const std::uint32_t filled = tap->trianglesFilled;
        if (filled == 0) {
            continue;
        }
        ++framesWithShips;

        // No triangle at all is the frame without its ships; all of them is the frame.
        tap->writes = {};
        tap->request = {.layers = render::AllLayers & ~render::ShipsLayer};
        const Drawn noShips = drawAgain(*renderer, scene, tap.get());
        tap->request = {.triangleLimit = 0};
        EXPECT_EQ(differences(drawAgain(*renderer, scene, tap.get()).pixels, noShips.pixels), 0);
        tap->request = {.triangleLimit = filled};
        EXPECT_EQ(differences(drawAgain(*renderer, scene, tap.get()).pixels, own.pixels), 0);
        // Half of them: a frame between the two, and exactly that many drawn.
        tap->request = {.triangleLimit = filled / 2};
        const Drawn half = drawAgain(*renderer, scene, tap.get());
        EXPECT_EQ(tap->trianglesFilled, filled / 2);
        // A ship of some size on screen: its first and second halves both show.
        if (differences(own.pixels, noShips.pixels) > 2000) {
            EXPECT_GT(differences(half.pixels, own.pixels), 0);
            EXPECT_GT(differences(half.pixels, noShips.pixels), 0);
        }
    }
    EXPECT_GT(framesWithShips, 40);
}

// Each layer left out takes its own pixels and no others: the stars' colours, the sun's, the
// planets' discs; the light vector, and so the ship's shading, stays.
TEST(FrameTap, LayersLeaveOutWhatTheyName) {
    scene::Scene scene;
    auto renderer = std::make_unique<render::Renderer>();
    ASSERT_TRUE(scene::loadScene(scene) && render::prepareRenderer(*renderer));
    scene::initScene(scene);
    Drawn own;
    auto tap = std::make_unique<render::FrameTap>();
    int changed[3] = {};
    for (std::uint32_t step = 1; step <= scene::PassSteps; ++step) {
        scene::updateScene(scene);
        std::fill(own.pixels.begin(), own.pixels.end(), std::uint8_t{0});
        std::fill(own.depth.begin(), own.depth.end(), std::uint16_t{0xFFFF});
        render::renderSceneInto(*renderer, scene, {own.pixels, own.depth});
        if (step % 97 != 0) {
            continue;
        }
        const std::uint8_t layers[3] = {render::StarsLayer, render::SunLayer, render::PlanetsLayer};
        for (int k = 0; k < 3; ++k) {
            tap->request = {.layers = static_cast<std::uint8_t>(render::AllLayers & ~layers[k])};
            const Drawn without = drawAgain(*renderer, scene, tap.get());
            for (std::size_t at = 0; at < Area; ++at) {
                if (without.pixels[at] == own.pixels[at]) {
                    continue;
                }
                ++changed[k];
                // What went is black now or, where the layer was under something drawn later,
                // what that later thing left there.
                ASSERT_TRUE(without.pixels[at] == 0 || own.pixels[at] != 0) << "frame " << step;
            }
        }
    }
    EXPECT_GT(changed[0], 0) << "stars";
    EXPECT_GT(changed[1], 0) << "sun";
    EXPECT_GT(changed[2], 0) << "planets";
}

}  // namespace
