// What the demo tells the platform of its timeline, from a whole silent run on a fake machine.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fake_platform.h"
#include "control/control.h"
#include "music/song_player.h"
#include "scene/scene.h"

namespace {

// A machine with no sound card whose clock moves a tick at every read, and a key that arrives
// once a set number of frames is shown.
class TimelinePlatform final : public testing_support::FakePlatform {
public:
    std::vector<std::uint8_t> tail;
    std::uint32_t keyAfterFrames = 0;

    std::uint32_t framesShown = 0;
    std::vector<platform::Timeline> timelines;
    bool isTimelineBeforeDisplay = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passStarts;  // pass, frames shown then

    std::uint32_t biosTicks() override { return ticks_++; }
    bool isKeyWaiting() override { return framesShown >= keyAfterFrames; }
    std::span<const std::uint8_t> commandTail() override { return tail; }
    void setVideoMode(std::uint8_t mode) override {
        if (mode == platform::GraphicsMode) {
            isDisplaySetUp_ = true;
        }
    }
    void pageShown(const platform::ShownFrame&) override { ++framesShown; }
    void setTimeline(const platform::Timeline& timeline) override {
        timelines.push_back(timeline);
        isTimelineBeforeDisplay = !isDisplaySetUp_;
    }
    void passStarting(std::uint32_t pass) override { passStarts.emplace_back(pass, framesShown); }
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) override {
        depth_.resize(entries);
        return depth_;
    }

private:
    std::uint32_t ticks_ = 0;
    bool isDisplaySetUp_ = false;
    std::vector<std::uint16_t> depth_;
};

TEST(Timeline, IsToldBeforeTheDisplayAndEveryPassStartAsItComes) {
    // 4992 MusicTicks of 18.8 ms: the song from the second title's end to its own end, which
    // is one loop of it. Were the two to differ, the picture would slide against the music by
    // the difference on every pass.
    constexpr std::int64_t PassNs = 4992LL * 18'800'000;
    EXPECT_EQ(PassNs, (music::SongEndTick - music::SongLoopTick) * music::SongTickNs);
    // The two silent holds, 72 and 90 BIOS ticks of 65536 / 1193182 s.
    constexpr std::int64_t SilentHoldsNs = 162LL * 65'536 * 1'000'000'000 / 1'193'182;
    struct Case {
        std::string_view tail;
        std::uint32_t keyAfterFrames;
        platform::RunEnd end;
        std::uint32_t frames;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> passStarts;
    };
    const Case cases[] = {
        // Without music once mode ends with the pass: nothing is shown after it.
        {" -once", 100'000, platform::RunEnd::AfterFirstPass, 3900, {{1, 0}}},
        {"", 3901, platform::RunEnd::AtKey, 3901, {{1, 0}, {2, 3900}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tail \"" << c.tail << "\"");
        TimelinePlatform machine;
        machine.tail.assign(c.tail.begin(), c.tail.end());
        machine.tail.push_back('\r');
        machine.keyAfterFrames = c.keyAfterFrames;
        EXPECT_EQ(control::runDemo(machine), 0);

        ASSERT_EQ(machine.timelines.size(), 1u);
        EXPECT_TRUE(machine.isTimelineBeforeDisplay);
        const platform::Timeline& timeline = machine.timelines.front();
        EXPECT_EQ(timeline.passFrames, 3900u);
        EXPECT_EQ(timeline.passNs, PassNs);
        EXPECT_EQ(timeline.titleHoldsNs, SilentHoldsNs);
        EXPECT_EQ(timeline.end, c.end);
        EXPECT_EQ(timeline.afterPassNs, 0);
        // A bar of the song is 128 MusicTicks, 100 frames of the pass; the pass starts with
        // the song's bar 5.
        EXPECT_EQ(timeline.framesPerBar, 100u);
        EXPECT_EQ(timeline.beatsPerBar, 4u);
        EXPECT_EQ(timeline.firstBar, 5u);
        EXPECT_FALSE(timeline.marks.empty());

        EXPECT_EQ(machine.framesShown, c.frames);
        EXPECT_EQ(machine.passStarts, c.passStarts);
    }
}

// The marks stand where a straight run of the scene shows the change: the frame whose step
// switches the model, and those in which the camera stops and starts following the ship.
TEST(Timeline, MarksStandAtTheFramesWhereTheSceneChanges) {
    auto scene = std::make_unique<scene::Scene>();
    ASSERT_TRUE(scene::loadScene(*scene));
    control::TimelineMarks marks{};
    const std::size_t count = control::findTimelineMarks(scene->data, marks);
    using Kind = platform::TimelineMark::Kind;
    std::vector<std::pair<Kind, std::uint32_t>> marked;
    std::vector<std::uint32_t> sections;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            EXPECT_LE(marks[i - 1].frame, marks[i].frame);
        }
        if (marks[i].kind == Kind::SongSection) {
            sections.push_back(marks[i].frame);
        } else if (marks[i].kind != Kind::CameraMove && marks[i].kind != Kind::ShipTurn) {
            marked.emplace_back(marks[i].kind, marks[i].frame);
        }
    }
    std::vector<std::pair<Kind, std::uint32_t>> seen;
    scene::initScene(*scene);
    for (std::uint32_t frame = 1; frame <= scene::PassSteps; ++frame) {
        const bool wasB = scene->shipModel == scene::ShipModel::B;
        const bool wasFollowing = scene->followedObject != scene::NoObject;
        scene::updateScene(*scene);
        if (!wasB && scene->shipModel == scene::ShipModel::B) {
            seen.emplace_back(Kind::SecondShip, frame);
        }
        const bool isFollowing = scene->followedObject != scene::NoObject;
        if (isFollowing != wasFollowing) {
            seen.emplace_back(isFollowing ? Kind::TargetReturns : Kind::TargetLeaves, frame);
        }
    }
    EXPECT_EQ(marked, seen);
    // The song's sections start on bars of 100 frames: bars 5, 8, 20, 24, 32 and 40.
    EXPECT_EQ(sections, (std::vector<std::uint32_t>{1, 301, 1501, 1901, 2701, 3501}));
}

}  // namespace
