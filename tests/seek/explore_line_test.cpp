// The paused run's read-out counts the pass's frames, its time and the song's bars and beats
// from the timeline the demo told.
#include <gtest/gtest.h>

#include <string>

#include "platform/explore_line.h"

namespace {

// Hands exploreText a hand-built timeline and a table of positions, and compares each line of text
// it returns with the exact string expected.
TEST(ExploreLine, ReadsOutTheFrameTimeBarBeatSectionAndSpeed) {
    // The camera move at 500 must not replace the section: frame 3900 still reads THEME.
    const platform::TimelineMark marks[] = {
        {1, platform::TimelineMark::Kind::SongSection, "OPENING"},
        {301, platform::TimelineMark::Kind::SongSection, "THEME"},
        {500, platform::TimelineMark::Kind::CameraMove, {}},
    };
    platform::Timeline timeline;
    timeline.passFrames = 3900;
    timeline.passNs = 4992LL * 18'800'000;  // 24.064 ms a frame
    timeline.framesPerBar = 100;
    timeline.beatsPerBar = 4;
    timeline.firstBar = 5;
    timeline.marks = marks;
    struct Case {
        platform::ExplorePosition position;
        std::string text;
    };
    // A position is the pass, the frame and a power-of-two speed, so -3 reads 1/8X. Time and bars
    // count the frames before: frame 301 has 300 behind it, so 7.2192 s is cut, not rounded, to
    // 7.21, and 5 + 300 / 100 gives bar 8.
    const Case cases[] = {
        {{1, 1, 0}, "PASS 1  FRAME 1/3900  0:00.00  BAR 5:1  OPENING  1X"},
        {{1, 25, -3}, "PASS 1  FRAME 25/3900  0:00.57  BAR 5:1  OPENING  1/8X"},
        {{1, 26, 2}, "PASS 1  FRAME 26/3900  0:00.60  BAR 5:2  OPENING  4X"},
        {{1, 100, -1}, "PASS 1  FRAME 100/3900  0:02.38  BAR 5:4  OPENING  1/2X"},
        {{2, 301, 1}, "PASS 2  FRAME 301/3900  0:07.21  BAR 8:1  THEME  2X"},
        {{7, 3900, 0}, "PASS 7  FRAME 3900/3900  1:33.82  BAR 43:4  THEME  1X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(platform::exploreText(timeline, c.position).data()), c.text);
    }
}

}  // namespace
