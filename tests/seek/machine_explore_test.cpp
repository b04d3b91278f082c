// The machine's moves for exploring a run (seek, step, play, the frame shown), as the window,
// the page and scripts make them, on the headless machine: each lands on the frame a straight
// run shows there, stands still on it, and plays on with the straight run's sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "control/control.h"
#include "platform/headless/headless.h"
#include "tape_machine.h"

namespace {

using seek_testing::fnv1a;
using seek_testing::FnvStart;

// What the outputs hear: each frame's picture, and the sound from the first sample on.
class Recorder final : public platform::OutputSink {
public:
    std::map<std::uint32_t, std::uint64_t> pictures;
    std::vector<std::uint32_t> shown;              // frame numbers in the order shown
    std::map<std::uint32_t, std::size_t> soundAt;  // samples heard before each frame
    std::vector<std::int16_t> sound;
    std::function<void(std::uint32_t)> onFrame;

    void frameShown(std::uint32_t number, std::int64_t,
                    const platform::ShownFrame& frame) override {
        pictures[number] = fnv1a(fnv1a(FnvStart, frame.pixels.data(), frame.pixels.size()),
                                 frame.palette.data(), frame.palette.size());
        shown.push_back(number);
        soundAt[number] = sound.size();
        if (onFrame) {
            onFrame(number);
        }
    }
    void soundMade(std::span<const std::int16_t> samples) override {
        sound.insert(sound.end(), samples.begin(), samples.end());
    }
};

// A screen that only watches: the machine calls it at every poll, and while it stands still.
class Watcher final : public platform::Screen {
public:
    std::function<void(const platform::ScreenView&)> onService;
    void displayChanged(bool, platform::HostInput&) override {}
    void service(platform::HostInput&, const platform::ScreenView& view) override {
        if (onService) {
            onService(view);
        }
    }
    void wait(const platform::ScreenView&, std::int64_t) override {}
};

struct MachineRun {
    std::unique_ptr<platform::EmulatedPc> machine;
    Recorder* recorder = nullptr;
    Watcher* watcher = nullptr;
};

MachineRun makeRun(std::uint32_t stopAfter) {
    platform::HostOptions options;
    options.headless = true;
    options.directory = STARWAKE_BINARY_DIR;
    options.stopAfter = stopAfter;
    MachineRun run;
    run.machine = platform::makeHeadlessPc(options);
    auto recorder = std::make_unique<Recorder>();
    run.recorder = recorder.get();
    run.machine->addOutput(std::move(recorder));
    auto watcher = std::make_unique<Watcher>();
    run.watcher = watcher.get();
    run.machine->setScreen(std::move(watcher));
    return run;
}

TEST(MachineExplore, SeeksAndStepsStandStillOnTheStraightRunsFramesAndPlayOn) {
    constexpr std::uint32_t LastFrame = 2500;
    MachineRun straight = makeRun(LastFrame);
    EXPECT_EQ(control::runDemo(*straight.machine), 0);
    ASSERT_TRUE(straight.machine->finish());
    const Recorder& want = *straight.recorder;
    ASSERT_EQ(want.pictures.size(), LastFrame);

    MachineRun run = makeRun(LastFrame);
    platform::EmulatedPc& machine = *run.machine;
    machine.keepSnapshots();
    // Once the run has got this far, the moves below are made one by one, each once the
    // machine stands still on the frame the one before asked for.
    constexpr std::uint32_t StartAt = 2450;
    struct Move {
        enum Kind { Seek, Step, Play } kind;
        std::int64_t value;
        std::uint32_t landsOn;  // the frame shown after it
    };
    std::deque<Move> moves = {
        {Move::Seek, 1990, 1990}, {Move::Step, -1, 1989}, {Move::Step, 1, 1990},
        {Move::Step, 50, 2040},   {Move::Seek, 1, 1},     {Move::Step, -1, 1},
        {Move::Seek, 2418, 2418}, {Move::Play, 0, 0},
    };
    std::vector<std::uint32_t> stoodOn;
    std::vector<bool> refused;
    std::uint32_t playedFrom = 0;
    std::uint32_t services = 0;
    run.recorder->onFrame = [&](std::uint32_t frame) {
        if (frame == StartAt && stoodOn.empty() && playedFrom == 0) {
            machine.seek(1990);
            moves.pop_front();
        }
    };
    run.watcher->onService = [&](const platform::ScreenView& view) {
        if (!view.isPaused || moves.empty()) {
            return;
        }
        // The frame stays on screen while the machine stands still.
        if (++services % 3 != 0) {
            return;
        }
        stoodOn.push_back(machine.shownFrame());
        const Move move = moves.front();
        moves.pop_front();
        switch (move.kind) {
            case Move::Seek:
                refused.push_back(!machine.seek(static_cast<std::uint32_t>(move.value)));
                break;
            case Move::Step:
                refused.push_back(!machine.step(static_cast<int>(move.value)));
                break;
            case Move::Play:
                playedFrom = machine.shownFrame();
                machine.play();
                break;
        }
    };
    EXPECT_EQ(control::runDemo(machine), 0);
    ASSERT_TRUE(machine.finish());

    EXPECT_TRUE(moves.empty());
    // Stood still on each move's frame; a step back from frame 1 is refused and stays there.
    EXPECT_EQ(stoodOn, (std::vector<std::uint32_t>{1990, 1989, 1990, 2040, 1, 1, 2418}));
    EXPECT_EQ(refused, (std::vector<bool>{false, false, false, false, true, false}));
    std::uint32_t mismatches = 0;
    for (const std::uint32_t frame : run.recorder->shown) {
        if (run.recorder->pictures.at(frame) != want.pictures.at(frame) && ++mismatches < 5) {
            ADD_FAILURE() << "frame " << frame << " differs from the straight run's";
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Played on from 2418 to the end: the straight run's sound from the sample frame 2418 is
    // shown at, to the end.
    ASSERT_EQ(playedFrom, 2418u);
    EXPECT_EQ(run.recorder->shown.back(), LastFrame);
    const std::vector<std::int16_t>& heard = run.recorder->sound;
    const std::size_t from = want.soundAt.at(playedFrom);
    const std::size_t heardFrom = run.recorder->soundAt.at(playedFrom);  // its last showing
    ASSERT_LT(heardFrom, heard.size());
    ASSERT_EQ(heard.size() - heardFrom, want.sound.size() - from);
    EXPECT_TRUE(std::equal(heard.begin() + static_cast<long>(heardFrom), heard.end(),
                           want.sound.begin() + static_cast<long>(from)));
}

}  // namespace
