// The cost of a frame against the floor of the machine: clearing a page's scene area and the
// depth buffer with plain memory stores, which no frame can avoid. Beside it: clearFrame, the
// renderer at representative frames of the built-in scene (found by scanning a pass at start),
// the triangle filler on a whole visible model, a planet of radius 240, every disc of a pass, the
// mesh stages (culling and projection) on every ship the pass draws, and the time of every frame
// of a whole pass. bench/run.sh prints each figure as a multiple of the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "fixed/fixed.h"
#include "render/mesh.h"
#include "render/render.h"
#include "render/scene_order.h"

namespace {

struct Bench {
    std::unique_ptr<render::Renderer> renderer = std::make_unique<render::Renderer>();
    std::unique_ptr<display::Display> display = std::make_unique<display::Display>();
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(display::DepthEntries);
    scene::Scene scene;

    bool start() {
        display->depth = depth;
        if (!scene::loadScene(scene) || !render::prepareRenderer(*renderer)) {
            return false;
        }
        scene::initScene(scene);
        return true;
    }
    std::uint32_t tick() const { return scene::cameraTick(scene); }
    // One frame as the frame loop draws it, without showing it.
    void frame() {
        scene::updateScene(scene);
        display::clearFrame(*display);
        render::renderScene(*renderer, scene, *display);
    }
    // Every frame up to and including `step`, so that the light cache and the models' bytes
    // are what the pass leaves there.
    void runTo(std::uint32_t step) {
        while (tick() < step) {
            frame();
        }
    }
    raster::Target target() { return {display::drawingPixels(*display), display->depth}; }
    bool isModelA() const {
        return renderer->current.polygons.data() == renderer->modelA.polygons.data();
    }
};

// The unavoidable work of a frame: 234 rows of the page to 0 and the depth buffer to 0xFFFF.
void clearFloor(std::uint8_t* page, std::uint16_t* depth) {
    std::memset(page, 0, std::size_t{display::Width} * display::SceneRows);
    std::memset(depth, 0xFF, sizeof(std::uint16_t) * display::DepthEntries);
    benchmark::ClobberMemory();
}

void floor(benchmark::State& state) {
    Bench b;
    std::uint8_t* const page = display::drawingPixels(*b.display).data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(page);
        benchmark::DoNotOptimize(b.depth.data());
        clearFloor(page, b.depth.data());
    }
}

void clearFrame(benchmark::State& state) {
    Bench b;
    b.display->depth = b.depth;
    for (auto _ : state) {
        display::clearFrame(*b.display);
        benchmark::ClobberMemory();
    }
}

// A planet disc as a frame of the pass draws it, with that frame's light vector.
struct PassDisc {
    render::PlanetDisc disc;
    scene::Vec3 light{};
};

// The steps of the pass that show the renderer's typical loads, and every disc the pass draws.
struct RepresentativeFrames {
    std::uint32_t modelANear = 0;     // model A at its smallest camera distance
    std::uint32_t modelBNear = 0;     // model B likewise
    std::uint32_t largestPlanet = 0;  // the largest planet disc on the screen
    std::uint32_t mostPlanet = 0;     // the most planet pixels on the screen
    std::uint32_t starsOnly = 0;      // no planet on the screen and no ship in the view cone
    int largestRadius = 0;
    int mostPlanetPixels = 0;
    std::vector<PassDisc> discs;
};

bool isOnScreen(const render::PlanetDisc& disc) {
    return disc.radius > 0 && disc.centreX + disc.radius >= 0 &&
           disc.centreX - disc.radius < display::Width && disc.centreY + disc.radius >= 0 &&
           disc.centreY - disc.radius < display::SceneRows;
}

// The pixels of a disc that fall on rows 0 to 233 of the screen.
int visiblePixels(const render::PlanetDisc& disc) {
    raster::CircleTable circle;
    raster::buildCircleTable(circle, disc.radius);
    const int first = std::max(0, disc.centreX - disc.radius);
    const int last = std::min(display::Width - 1, disc.centreX + disc.radius);
    int pixels = 0;
    for (int x = first; x <= last; ++x) {
        const int halfHeight = circle.at(x - disc.centreX);
        const int top = std::max(0, disc.centreY - halfHeight);
        const int bottom = std::min(display::SceneRows - 1, disc.centreY + halfHeight);
        pixels += std::max(0, bottom - top + 1);
    }
    return pixels;
}

RepresentativeFrames findRepresentativeFrames() {
    RepresentativeFrames found;
    Bench b;
    if (!b.start()) {
        return found;
    }
    std::int32_t nearestA = std::numeric_limits<std::int32_t>::max();
    std::int32_t nearestB = nearestA;
    while (b.tick() < scene::PassSteps) {
        b.frame();
        bool isSomethingDrawn = false;
        for (int slot = 1; slot < scene::ObjectSlots; ++slot) {
            const scene::SceneObject& o = b.scene.objects[static_cast<std::size_t>(slot)];
            const render::SlotView& view = b.renderer->views[static_cast<std::size_t>(slot)];
            if (!view.isDrawn || !render::isInsideViewCone(view.viewPosition)) {
                continue;
            }
            const int kind = o.flags & scene::KindMask;
            if (kind == scene::PlanetKind) {
                const render::PlanetDisc disc = render::planetDisc(view.viewPosition, o.link);
                if (isOnScreen(disc)) {
                    isSomethingDrawn = true;
                    found.discs.push_back({disc, b.renderer->lightVector});
                    if (disc.radius > found.largestRadius) {
                        found.largestRadius = disc.radius;
                        found.largestPlanet = b.tick();
                    }
                    const int pixels = visiblePixels(disc);
                    if (pixels > found.mostPlanetPixels) {
                        found.mostPlanetPixels = pixels;
                        found.mostPlanet = b.tick();
                    }
                }
            } else if (kind < scene::PlanetKind) {
                isSomethingDrawn = true;
                std::int32_t& nearest = b.isModelA() ? nearestA : nearestB;
                if (view.viewPosition[2] < nearest) {
                    nearest = view.viewPosition[2];
                    (b.isModelA() ? found.modelANear : found.modelBNear) = b.tick();
                }
            }
        }
        if (!isSomethingDrawn && found.starsOnly == 0) {
            found.starsOnly = b.tick();
        }
    }
    return found;
}

void renderSceneAt(benchmark::State& state, std::uint32_t step) {
    Bench b;
    if (!b.start()) {
        state.SkipWithError("built-in data missing");
        return;
    }
    b.runTo(step);
    for (auto _ : state) {
        state.PauseTiming();
        display::clearFrame(*b.display);
        state.ResumeTiming();
        render::renderScene(*b.renderer, b.scene, *b.display);
        benchmark::ClobberMemory();
    }
    state.counters["step"] = step;
}

// The filler alone on the triangles the frame at `step` leaves visible and projected.
void fillTrianglesAt(benchmark::State& state, std::uint32_t step) {
    Bench b;
    if (!b.start()) {
        state.SkipWithError("built-in data missing");
        return;
    }
    b.runTo(step);
    const render::ModelSet& model = b.renderer->current;
    const raster::TriangleSet triangles{model.polygons, model.polygonNormals,
                                        &b.renderer->work.projected,
                                        render::shadeSource(*b.renderer)};
    raster::Target target = b.target();
    int visible = 0;
    for (std::uint32_t p = 0; p < model.polygonCount; ++p) {
        visible += model.polygons[p].visible;
    }
    for (auto _ : state) {
        state.PauseTiming();
        display::clearFrame(*b.display);
        state.ResumeTiming();
        raster::fillTriangles(target, triangles, model.polygonCount);
        benchmark::ClobberMemory();
    }
    state.counters["step"] = step;
    state.counters["triangles"] = visible;
}

void drawPlanetRadius240(benchmark::State& state) {
    Bench b;
    raster::Target target = b.target();
    raster::CircleTable circle;
    const std::array<std::int32_t, 3> light{9455, -9455, -9455};
    for (auto _ : state) {
        raster::drawPlanet(target, circle, light, 160, 117, 240);
        benchmark::ClobberMemory();
    }
}

// Every disc of a pass, drawn in the pass's order: the time is for a whole pass.
void drawPlanetPass(benchmark::State& state, const std::vector<PassDisc>& discs) {
    Bench b;
    raster::Target target = b.target();
    raster::CircleTable circle;
    for (auto _ : state) {
        for (const PassDisc& d : discs) {
            raster::drawPlanet(target, circle, d.light, d.disc.centreX, d.disc.centreY,
                               d.disc.radius);
        }
        benchmark::ClobberMemory();
    }
    state.counters["discs"] = static_cast<double>(discs.size());
    state.counters["frames"] = scene::PassSteps;  // bench/run.sh prints the time per frame
    state.counters["frames/s"] =
        benchmark::Counter(scene::PassSteps, benchmark::Counter::kIsIterationInvariantRate);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

// The inputs of one ship's mesh stages, formed as the scene renderer forms them.
struct MeshInputs {
    bool isModelA = true;
    render::ObjectRotation rotation;
    render::EyePoint eye;
    std::int32_t offsetX = 0, offsetY = 0, objectDepth = 0;
};

// Every ship drawn in one pass, in order: the loads the mesh stages see in a whole run.
std::vector<MeshInputs> collectMeshInputs(Bench& b) {
    std::vector<MeshInputs> found;
    const scene::TrigTables& trig = b.scene.data.trig;
    while (b.tick() < scene::PassSteps) {
        b.frame();
        const scene::SceneObject& camera = b.scene.objects[scene::CameraSlot];
        for (int slot = 1; slot < scene::ObjectSlots; ++slot) {
            const scene::SceneObject& o = b.scene.objects[static_cast<std::size_t>(slot)];
            const render::SlotView& view = b.renderer->views[static_cast<std::size_t>(slot)];
            if (!view.isDrawn || !render::isInsideViewCone(view.viewPosition) ||
                (o.flags & scene::KindMask) >= scene::PlanetKind) {
                continue;
            }
            MeshInputs in;
            in.isModelA = b.isModelA();
            render::setObjectRotation(in.rotation, trig,
                                      static_cast<scene::Angle>(o.angleX - camera.angleX),
                                      static_cast<scene::Angle>(-camera.angleY), camera.angleZ);
            render::computeEyePoint(in.eye, in.rotation, trig);
            const bool followed = slot == b.scene.followedObject;
            in.offsetX = followed ? 0 : fixed::mul32(view.viewPosition[0], 256);
            in.offsetY = followed ? 0 : fixed::mul32(view.viewPosition[1], 256);
            in.objectDepth = view.viewPosition[2];
            found.push_back(in);
        }
    }
    return found;
}

enum class MeshStages { Cull, Project, CullAndProject };

// One ship per iteration, taking the pass's ships in turn: the time is the average per ship.
// The frame's clear runs untimed before it, so that the caches hold what they hold in a frame;
// the stages are timed on their own, as pausing the benchmark's timer costs as much as them.
void meshStagesOverPass(benchmark::State& state, MeshStages stages) {
    Bench b;
    if (!b.start()) {
        state.SkipWithError("built-in data missing");
        return;
    }
    const std::vector<MeshInputs> inputs = collectMeshInputs(b);
    if (inputs.empty()) {
        state.SkipWithError("no ship drawn in the pass");
        return;
    }
    render::ModelSet modelA, modelB;
    render::selectModel(modelA, b.renderer->modelA, render::ModelAShading);
    render::selectModel(modelB, b.renderer->modelB, render::ModelBShading);
    render::WorkingArrays& work = b.renderer->work;
    std::size_t next = 0;
    for (auto _ : state) {
        const MeshInputs& in = inputs[next];
        next = next + 1 == inputs.size() ? 0 : next + 1;
        render::ModelSet& model = in.isModelA ? modelA : modelB;
        display::clearFrame(*b.display);
        if (stages == MeshStages::Project) {
            render::cullPolygons(work, model, in.eye);
        }
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        if (stages != MeshStages::Project) {
            render::cullPolygons(work, model, in.eye);
        }
        if (stages != MeshStages::Cull) {
            render::projectVertices(work, model, in.rotation, in.offsetX, in.offsetY,
                                    in.objectDepth);
        }
        benchmark::ClobberMemory();
        state.SetIterationTime(nanosecondsSince(start) * 1e-9);
    }
    state.counters["ships"] = static_cast<double>(inputs.size());
}

// Every frame of a pass (step, clearFrame, renderScene), timed one by one over several passes;
// each frame's figure is its median over the passes. The floor is timed between the passes in
// the same process, so the ratios hold when the machine is busy.
void passFrames(benchmark::State& state) {
    constexpr int Passes = 5;
    constexpr int FloorRuns = 201;
    Bench b;
    if (!b.start()) {
        state.SkipWithError("built-in data missing");
        return;
    }
    std::vector<std::vector<double>> frameTimes(scene::PassSteps);
    std::vector<double> floorTimes;
    std::uint8_t* const page = display::drawingPixels(*b.display).data();
    for (auto _ : state) {
        for (int pass = 0; pass < Passes; ++pass) {
            std::vector<double> runs;
            for (int run = 0; run < FloorRuns; ++run) {
                const auto start = std::chrono::steady_clock::now();
                clearFloor(page, b.depth.data());
                runs.push_back(nanosecondsSince(start));
            }
            floorTimes.push_back(median(runs));
            scene::initScene(b.scene);
            while (b.tick() < scene::PassSteps) {
                const auto start = std::chrono::steady_clock::now();
                b.frame();
                benchmark::ClobberMemory();
                frameTimes[b.tick() - 1].push_back(nanosecondsSince(start));
            }
        }
    }
    const double floorNs = median(floorTimes);
    double totalNs = 0;
    double slowestNs = 0;
    std::uint32_t slowestStep = 0;
    for (std::uint32_t i = 0; i < frameTimes.size(); ++i) {
        const double ns = median(frameTimes[i]);
        totalNs += ns;
        if (ns > slowestNs) {
            slowestNs = ns;
            slowestStep = i + 1;
        }
    }
    const double averageNs = totalNs / static_cast<double>(frameTimes.size());
    state.counters["floor_us"] = floorNs / 1000;
    state.counters["average_us"] = averageNs / 1000;
    state.counters["slowest_us"] = slowestNs / 1000;
    state.counters["slowest_step"] = slowestStep;
    state.counters["average_ratio"] = averageNs / floorNs;
    state.counters["slowest_ratio"] = slowestNs / floorNs;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const RepresentativeFrames frames = findRepresentativeFrames();
    std::fprintf(stderr,
                 "representative steps: model A near %u, model B near %u, largest planet %u "
                 "(radius %d), most planet %u (%d pixels), stars only %u\n",
                 frames.modelANear, frames.modelBNear, frames.largestPlanet, frames.largestRadius,
                 frames.mostPlanet, frames.mostPlanetPixels, frames.starsOnly);
    auto micro = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
    micro(benchmark::RegisterBenchmark("floor", floor));
    micro(benchmark::RegisterBenchmark("clearFrame", clearFrame));
    const std::pair<const char*, std::uint32_t> scenes[] = {
        {"ModelANear", frames.modelANear},       {"ModelBNear", frames.modelBNear},
        {"LargestPlanet", frames.largestPlanet}, {"MostPlanet", frames.mostPlanet},
        {"StarsOnly", frames.starsOnly},
    };
    for (const auto& [name, step] : scenes) {
        if (step == 0) {
            std::fprintf(stderr, "no frame found for %s\n", name);
            continue;
        }
        micro(benchmark::RegisterBenchmark((std::string("renderScene/") + name).c_str(),
                                           renderSceneAt, step));
    }
    for (const auto& [name, step] : {scenes[0], scenes[1]}) {
        if (step != 0) {
            micro(benchmark::RegisterBenchmark((std::string("fillTriangles/") + name).c_str(),
                                               fillTrianglesAt, step));
        }
    }
    micro(benchmark::RegisterBenchmark("drawPlanet/radius240", drawPlanetRadius240));
    benchmark::RegisterBenchmark("drawPlanet/pass", drawPlanetPass, frames.discs)
        ->Unit(benchmark::kMillisecond);
    const std::pair<const char*, MeshStages> meshStages[] = {
        {"cull", MeshStages::Cull},
        {"project", MeshStages::Project},
        {"cullAndProject", MeshStages::CullAndProject},
    };
    for (const auto& [name, stages] : meshStages) {
        micro(benchmark::RegisterBenchmark((std::string("meshStages/") + name).c_str(),
                                           meshStagesOverPass, stages)
                  ->UseManualTime());
    }
    benchmark::RegisterBenchmark("passFrames", passFrames)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
