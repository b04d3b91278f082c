// Going back and on in time shows what a straight run shows: every frame's picture, and from
// there on the same sound, sample for sample, and the same card writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "control/control.h"
#include "tape_machine.h"

namespace {

using seek_testing::FrameOutput;
using seek_testing::TapeMachine;

constexpr std::uint32_t PassFrames = 3900;
// Into the third pass: the second and third start from a pass whose song and card went on.
constexpr std::uint32_t StraightFrames = 2 * PassFrames + 120;
// About a second of a pass, as the window keeps them.
constexpr std::uint32_t SnapshotInterval = 39;

const std::vector<FrameOutput>& straightRun() {
    static const std::vector<FrameOutput> outputs = [] {
        TapeMachine machine;
        machine.stopAfter = StraightFrames;
        control::runDemo(machine);
        machine.endRun();
        return machine.outputs;
    }();
    return outputs;
}

std::string listed(const std::vector<std::string>& lines) {
    return std::accumulate(
        lines.begin(), lines.end(), std::string(),
        [](std::string all, const std::string& line) { return std::move(all) + "\n  " + line; });
}

void expectStraight(const TapeMachine& machine) {
    EXPECT_EQ(machine.mismatchCount, 0u) << listed(machine.mismatches);
}

// The runs below are only as good as the straight run they are held against: it shows every
// frame, and its sound and card writes run on without a gap from frame to frame.
TEST(Seek, TheStraightRunRecordsEveryFrame) {
    const std::vector<FrameOutput>& outputs = straightRun();
    ASSERT_EQ(outputs.size(), StraightFrames + 1);
    EXPECT_NE(outputs[StraightFrames].picture, 0u);
    std::uint64_t lines = 0;
    for (std::uint32_t frame = 2; frame < StraightFrames; ++frame) {
        ASSERT_NE(outputs[frame].picture, 0u) << "frame " << frame;
        ASSERT_GT(outputs[frame].samples, 0) << "frame " << frame;
        ASSERT_EQ(outputs[frame].firstSample,
                  outputs[frame - 1].firstSample + outputs[frame - 1].samples)
            << "frame " << frame;
        lines += outputs[frame].lines;
    }
    // The song's interrupts, about 1.3 a frame.
    EXPECT_GT(lines, StraightFrames);
}

// Every frame of a pass, and the first of the next (with the loop text), is stepped back from
// once, as it is first reached: the frame before is shown from its snapshot, and the frame is
// then drawn again from there. Both times, and from there to the next page, the pictures,
// sound and trace are the straight run's. The frames 1990 to 2418 are drawn with a light
// cache prepared frames before, so a snapshot that lost the renderer's history shows there.
TEST(Seek, SteppingBackFromEveryFrameOfAPassShowsTheFrameBefore) {
    TapeMachine machine;
    machine.reference = &straightRun();
    machine.seeker.keepSnapshots(1, 4);
    constexpr std::uint32_t LastFrame = PassFrames + 2;
    machine.stopAfter = LastFrame;
    std::uint32_t reached = 1;
    bool refused = false;
    machine.onFrame = [&](TapeMachine& m, std::uint32_t frame) {
        if (frame > reached) {
            reached = frame;
            refused = refused || !m.seeker.seek(frame - 1);
        }
    };
    EXPECT_EQ(control::runDemo(machine), 0);
    machine.endRun();

    EXPECT_FALSE(refused);
    expectStraight(machine);
    // Frames 2 to LastFrame - 1 are stepped back from (the run ends as the last is reached):
    // each is shown three times, reached, stepped back to and drawn again after that.
    EXPECT_EQ(machine.restores, LastFrame - 2);
    EXPECT_EQ(machine.picturesChecked, 3 * (LastFrame - 2) + 2);
    EXPECT_GE(machine.framesChecked, 2 * (LastFrame - 2));
}

// Seeks as a viewer makes them once three passes have been seen: to each frame of the table
// and a step back from it, then on for a while with the sound, through snapshots a second
// apart. The slots hold little more than a pass, so the first pass is reached again from its
// first frame alone.
TEST(Seek, SeeksBackAndOnAcrossPassesShowTheStraightRun) {
    const std::uint32_t targets[] = {1,    499,  500,  1899, 1900, 1990, 2418,
                                     2420, 3899, 3900, 3901, 3902, 7801, 7850};
    constexpr std::uint32_t PlayFrames = 30;
    TapeMachine machine;
    machine.reference = &straightRun();
    machine.seeker.keepSnapshots(SnapshotInterval, 120);
    machine.stopAfter = StraightFrames;

    enum class Phase { Straight, Seeking, SteppingBack, Playing };
    Phase phase = Phase::Straight;
    std::size_t next = 0;
    std::uint32_t playUntil = StraightFrames - 60;
    std::vector<std::uint32_t> arrivals;
    std::vector<std::uint32_t> refusals;
    // Pages put out are only those shown: the first one after a seek is where it arrived.
    machine.onFrame = [&](TapeMachine& m, std::uint32_t frame) {
        switch (phase) {
            case Phase::Seeking:
                arrivals.push_back(frame);
                phase = Phase::SteppingBack;
                if (!m.seeker.seek(frame - 1)) {
                    refusals.push_back(frame);
                    phase = Phase::Playing;
                    playUntil = frame + PlayFrames;
                }
                return;
            case Phase::SteppingBack:
                arrivals.push_back(frame);
                phase = Phase::Playing;
                playUntil = frame + PlayFrames;
                return;
            case Phase::Straight:
            case Phase::Playing:
                if (frame == playUntil && next < std::size(targets)) {
                    EXPECT_TRUE(m.seeker.seek(targets[next++]));
                    phase = Phase::Seeking;
                }
                return;
        }
    };
    EXPECT_EQ(control::runDemo(machine), 0);
    machine.endRun();

    expectStraight(machine);
    EXPECT_EQ(next, std::size(targets));
    // Every target reached, then the frame before it (none before frame 1).
    std::vector<std::uint32_t> expected;
    for (const std::uint32_t target : targets) {
        expected.push_back(target);
        if (target > 1) {
            expected.push_back(target - 1);
        }
    }
    EXPECT_EQ(arrivals, expected);
    EXPECT_EQ(refusals, std::vector<std::uint32_t>{1});
    EXPECT_LE(machine.seeker.snapshotFrames().size(), 120u);
    EXPECT_GT(machine.framesChecked, std::size(targets) * PlayFrames);
}

// A run can start by seeking, before its first frame, as `--from` does: nothing is put out
// until the frame, and from it the straight run's outputs.
TEST(Seek, ARunThatStartsWithASeekPutsOutTheStraightRunFromItsFrame) {
    for (const std::uint32_t target : {1u, 1990u, 3901u, 7801u}) {
        SCOPED_TRACE(testing::Message() << "seek to " << target);
        TapeMachine machine;
        machine.reference = &straightRun();
        ASSERT_TRUE(machine.seeker.seek(target));
        constexpr std::uint32_t Frames = 40;
        machine.stopAfter = target + Frames;
        EXPECT_EQ(control::runDemo(machine), 0);
        machine.endRun();

        expectStraight(machine);
        EXPECT_EQ(machine.picturesChecked, Frames + 1);
        EXPECT_EQ(machine.framesChecked, Frames);
        EXPECT_EQ(machine.restores, 0u);
        for (std::uint32_t frame = 1; frame < target && frame < machine.outputs.size(); ++frame) {
            ASSERT_EQ(machine.outputs[frame].picture, 0u) << "frame " << frame << " put out";
        }
    }
}

TEST(Seek, AFrameOutOfReachIsRefused) {
    TapeMachine machine;
    // No snapshots: once shown, a frame cannot be reached again.
    machine.stopAfter = 20;
    std::vector<bool> accepted;
    machine.onFrame = [&](TapeMachine& m, std::uint32_t frame) {
        if (frame == 10) {
            accepted = {m.seeker.seek(0), m.seeker.seek(9), m.seeker.seek(10), m.seeker.seek(15)};
        }
    };
    EXPECT_EQ(control::runDemo(machine), 0);
    EXPECT_EQ(accepted, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(machine.framesShown(), 20u);
}

}  // namespace
