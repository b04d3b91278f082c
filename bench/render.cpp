// The cost of one scene frame (renderScene) at a few points of the pass, and of a whole pass
// of 3900 steps with its frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "display/display.h"
#include "render/render.h"

namespace {

struct Bench {
    std::unique_ptr<render::Renderer> renderer = std::make_unique<render::Renderer>();
    std::unique_ptr<display::Display> display = std::make_unique<display::Display>();
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(display::DepthEntries);
    scene::Scene scene;

    bool start() {
        display->depth = depth;
        if (!render::prepareRenderer(*renderer)) {
            return false;
        }
        render::startPass(*renderer, scene);
        return true;
    }
    void clear() {
        const std::span<std::uint8_t> page = display::drawingPixels(*display);
        std::fill(page.begin(), page.begin() + display::Width * display::SceneRows,
                  std::uint8_t{0});
        std::fill(depth.begin(), depth.end(), std::uint16_t{0xFFFF});
    }
};

void renderSceneAtStep(benchmark::State& state) {
    Bench b;
    if (!b.start()) {
        state.SkipWithError("built-in data missing");
        return;
    }
    while (scene::cameraTick(b.scene) < static_cast<std::uint32_t>(state.range(0))) {
        render::stepScene(*b.renderer, b.scene);
    }
    for (auto _ : state) {
        state.PauseTiming();
        b.clear();
        state.ResumeTiming();
        render::renderScene(*b.renderer, b.scene, *b.display);
        benchmark::ClobberMemory();
    }
}
// Model A near, model A turning, model B near, model B far.
BENCHMARK(renderSceneAtStep)
    ->Arg(300)
    ->Arg(620)
    ->Arg(2200)
    ->Arg(3000)
    ->Arg(3700)
    ->Unit(benchmark::kMicrosecond);

void wholePass(benchmark::State& state) {
    Bench b;
    if (!b.start()) {
        state.SkipWithError("built-in data missing");
        return;
    }
    for (auto _ : state) {
        render::startPass(*b.renderer, b.scene);
        while (scene::cameraTick(b.scene) < scene::PassSteps) {
            render::stepScene(*b.renderer, b.scene);
            b.clear();
            render::renderScene(*b.renderer, b.scene, *b.display);
        }
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(scene::PassSteps),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(wholePass)->Unit(benchmark::kMillisecond);

}  // namespace
