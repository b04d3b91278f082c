// Seeking in a pass on the headless machine, as a viewer seeks: once a pass has been played
// with its snapshots, seeks from a standing run to frames all over it, each timed from the
// request to the machine standing still on the frame. Beside them the straight run's time to
// the same frames, and the memory the snapshots of the pass take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/headless/headless.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Calls the bench back while the machine stands still.
class Watcher final : public platform::Screen {
public:
    std::function<void()> onStandingStill;
    void displayChanged(bool, platform::HostInput&) override {}
    void service(platform::HostInput&, const platform::ScreenView& view) override {
        if (view.isPaused && onStandingStill) {
            onStandingStill();
        }
    }
    void wait(const platform::ScreenView&, std::int64_t) override {}
};

// And as each page is shown with its outputs.
class Pages final : public platform::OutputSink {
public:
    std::function<void(std::uint32_t)> onFrame;
    void frameShown(std::uint32_t number, std::int64_t, const platform::ShownFrame&) override {
        onFrame(number);
    }
};

void seekInAPass(benchmark::State& state) {
    constexpr std::uint32_t PassFrames = 3900;
    for (auto _ : state) {
        platform::HostOptions options;
        options.headless = true;
        options.directory = STARWAKE_BINARY_DIR;
        options.stopAfter = PassFrames + 1;
        std::unique_ptr<platform::EmulatedPc> machine = platform::makeHeadlessPc(options);
        machine->keepSnapshots();
        auto watcher = std::make_unique<Watcher>();
        auto pages = std::make_unique<Pages>();
        Watcher& still = *watcher;
        Pages& shown = *pages;
        machine->setScreen(std::move(watcher));
        machine->addOutput(std::move(pages));

        // Every seventh frame, and every last frame before a snapshot, the farthest from one.
        std::set<std::uint32_t> targets;
        for (std::uint32_t frame = 1; frame <= PassFrames; frame += 7) {
            targets.insert(frame);
        }
        std::vector<std::uint32_t> order;
        std::vector<double> straightMs(PassFrames + 1, 0.0);
        std::vector<double> seekMs;
        std::uint32_t worstFrame = 0;
        double worstMs = 0;
        const Clock::time_point runStart = Clock::now();
        Clock::time_point asked;
        std::size_t next = 0;
        std::uint32_t asking = 0;
        const auto askNext = [&] {
            if (next == order.size()) {
                machine->play();
                return;
            }
            asking = order[next++];
            asked = Clock::now();
            machine->seek(asking);
        };
        shown.onFrame = [&](std::uint32_t frame) {
            if (order.empty() && frame <= PassFrames) {
                straightMs[frame] = msSince(runStart);
            }
            if (order.empty() && frame == PassFrames) {
                const std::vector<std::uint32_t> kept = machine->seeker().snapshotFrames();
                for (std::size_t i = 1; i < kept.size(); ++i) {
                    targets.insert(kept[i] - 1);
                }
                targets.insert(PassFrames);
                // Back and on in turn, as a viewer jumps about: from the low half to the
                // high half and back, so that every seek but the first has to put a
                // snapshot back.
                const std::vector<std::uint32_t> rising(targets.begin(), targets.end());
                const std::size_t half = rising.size() / 2;
                for (std::size_t i = 0; i < half; ++i) {
                    order.push_back(rising[i]);
                    order.push_back(rising[rising.size() - 1 - i]);
                }
                if (rising.size() % 2 != 0) {
                    order.push_back(rising[half]);
                }
                askNext();
            }
        };
        still.onStandingStill = [&] {
            if (asking == 0 || machine->shownFrame() != asking) {
                return;
            }
            const double ms = msSince(asked);
            seekMs.push_back(ms);
            if (ms > worstMs) {
                worstMs = ms;
                worstFrame = asking;
            }
            asking = 0;
            askNext();
        };
        benchmark::DoNotOptimize(control::runDemo(*machine));
        machine->finish();

        std::vector<double> sorted = seekMs;
        std::sort(sorted.begin(), sorted.end());
        const platform::Seeker& seeker = machine->seeker();
        const double snapshotMiB = static_cast<double>(seeker.snapshotFrames().size()) *
                                   static_cast<double>(seeker.snapshotBytes()) / (1 << 20);
        state.counters["seeks"] = static_cast<double>(seekMs.size());
        state.counters["median_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        state.counters["worst_ms"] = worstMs;
        state.counters["worst_frame"] = worstFrame;
        state.counters["straight_to_worst_ms"] = straightMs[worstFrame];
        state.counters["straight_pass_ms"] = straightMs[PassFrames];
        state.counters["snapshots"] = static_cast<double>(seeker.snapshotFrames().size());
        state.counters["snapshot_kb"] = static_cast<double>(seeker.snapshotBytes()) / 1024;
        state.counters["snapshots_mib"] = snapshotMiB;
    }
}
BENCHMARK(seekInAPass)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
