// The expected-trace model on a five-event song whose lines are worked out by hand.
#include "expected_trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace cardtrace;

// Checks the trace model against lines written out by hand. streamOf packs events into the byte
// layout that parseSong reads, closing tick included, and the tests parse the result with end tick
// 5 and loop tick 2, a song short enough to follow through a jump. They check the parsed song,
// then a Player's lines and fade state interrupt by interrupt, and last the whole trace with
// set-up and finish around it. Player keeps a reference to its Song, so the parsed song must
// outlive it.
std::vector<std::uint8_t> streamOf(const std::vector<SongEvent>& events) {
    std::vector<std::uint8_t> bytes;
    // Low byte first, as parseSong reassembles it: 99999999 is 0x05F5E0FF and goes out as FF E0 F5
    // 05.
    const auto put32 = [&bytes](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    for (const SongEvent& e : events) {
        put32(e.tick);
        bytes.push_back(e.voice);
        bytes.push_back(e.reg);
        bytes.push_back(static_cast<std::uint8_t>(e.value));
        bytes.push_back(static_cast<std::uint8_t>(e.value >> 8));
    }
    put32(99999999);
    return bytes;
}

// Ticks 1 to 4, looping from tick 2 (event 3) when the count would reach 5.
const std::vector<SongEvent> FixtureEvents = {
    {1, 2, 0x0C, 0x0007},  // byte register
    {1, 2, 0x01, 0x0400},  // same voice again: no voice select; word register
    {1, 3, 0x0D, 0xB800},  // byte register with a high byte: only 00 goes out
    {2, 3, 0x06, 0x0004},  // the loop point
    {4, 0, 0x00, 0x001C},
};

// What the interrupt that moves the fade state from 1 to 2 writes after its acknowledge: the same
// six tokens for each of the voices 0 to 13 (0d in hex).
constexpr const char* Ramps =
    " V00 R06 B81 R0d B03 P B40 V01 R06 B81 R0d B03 P B40 V02 R06 B81 R0d B03 P B40"
    " V03 R06 B81 R0d B03 P B40 V04 R06 B81 R0d B03 P B40 V05 R06 B81 R0d B03 P B40"
    " V06 R06 B81 R0d B03 P B40 V07 R06 B81 R0d B03 P B40 V08 R06 B81 R0d B03 P B40"
    " V09 R06 B81 R0d B03 P B40 V0a R06 B81 R0d B03 P B40 V0b R06 B81 R0d B03 P B40"
    " V0c R06 B81 R0d B03 P B40 V0d R06 B81 R0d B03 P B40";

TEST(ExpectedTrace, ReadsTheStreamAndFindsTheLoopEvent) {
    const std::optional<Song> song = parseSong(streamOf(FixtureEvents), 5, 2);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->events.size(), FixtureEvents.size());
    // Events 0 to 2 are due at tick 1, so index 3 is the first with a tick of at least 2.
    EXPECT_EQ(song->loopIndex, 3u);
    EXPECT_EQ(song->events[2].value, 0xB800);

    std::vector<std::uint8_t> bytes = streamOf(FixtureEvents);
    // Leaves 43 bytes; without the 4-byte end tick that is 39, not a multiple of 8.
    bytes.pop_back();
    EXPECT_FALSE(parseSong(bytes)) << "a stream cut short";
    bytes = streamOf(FixtureEvents);
    // Clears the top byte of the end tick but keeps the length valid, so only the comparison with
    // the end tick can reject the stream.
    bytes.back() = 0;
    EXPECT_FALSE(parseSong(bytes)) << "a stream without its end tick";
}

// The fade is requested after interrupt 5, when no event is due: the ramps wait for the next
// due event (interrupt 7), which is not written; FadeState then climbs by one per interrupt,
// across the loop jump too.
TEST(ExpectedTrace, PlaysLoopsAndFadesTheFixtureSong) {
    const std::optional<Song> song = parseSong(streamOf(FixtureEvents), 5, 2);
    ASSERT_TRUE(song);
    Player player(*song);
    struct Step {
        std::string line;
        std::uint8_t fadeState;  // after the interrupt, before any request
    };
    // Interrupt 2 needs no voice select because voice 3 is still selected from interrupt 1. In
    // interrupt 5 the count reaches 5 and jumps to tick 2, event 3, and voice 3 is selected again
    // since voice 0 came between. From interrupt 7 on, the due event is not consumed, so one stays
    // due each time and the fade state keeps climbing.
    const std::vector<Step> steps = {
        {"irq 1 1 R45 B00 B04 V02 R0c B07 R01 W0400 V03 R0d B00", 0},
        {"irq 2 2 R45 B00 B04 R06 B04", 0},
        {"irq 3 3 R45 B00 B04", 0},
        {"irq 4 4 R45 B00 B04 V00 R00 B1c", 0},
        {"irq 5 2 R45 B00 B04 V03 R06 B04", 0},
        {"irq 6 3 R45 B00 B04", 1},
        {std::string("irq 7 4 R45 B00 B04") + Ramps, 2},
        {"irq 8 2 R45 B00 B04", 3},
        {"irq 9 3 R45 B00 B04", 4},
        {"irq 10 4 R45 B00 B04", 5},
    };
    for (std::uint32_t n = 1; n <= steps.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "interrupt " << n);
        EXPECT_EQ(player.interrupt(n), steps[n - 1].line);
        EXPECT_EQ(player.fadeState(), steps[n - 1].fadeState);
        // Requested after the checks, so row 5 still expects state 0 and row 6 is the first to
        // show 1.
        if (n == 5) {
            player.requestFade();
        }
    }
    // rampInterrupt plays the song from the start with a Player of its own, so these calls do not
    // depend on the one above.
    EXPECT_EQ(rampInterrupt(*song, 5), 7u);
    EXPECT_EQ(rampInterrupt(*song, 6), 7u) << "an event is due in the very next interrupt";
    EXPECT_EQ(rampInterrupt(*song, 7), 8u) << "the loop jump makes event 3 due";
}

TEST(ExpectedTrace, FramesTheInterruptsWithTheCardsSetUpAndFinish) {
    const std::optional<Song> song = parseSong(streamOf(FixtureEvents), 5, 2);
    ASSERT_TRUE(song);
    const RunShape shape{{{"bank0.gus", 0, 0}, {"bank1.gus", 0x40000, 14401}}, 2, 3};
    const std::vector<std::string> lines = expectedTrace(*song, shape);
    // Detect, initialise, two banks, start, three interrupts, stop and initialise again make ten.
    // It is an ASSERT because the checks below index up to 9.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "main R4c B00 P P R4c B01 P P");
    const std::string init =
        "main R41 B00 R45 B00 R49 B00 R0e Bcd R41 R49 R8f"
        " V00 R00 B03 R0d B03 P R09 W7f00 R0c B07 V01 R00 B03 R0d B03 P R09 W7f00 R0c B07"
        " V02 R00 B03 R0d B03 P R09 W7f00 R0c B07 V03 R00 B03 R0d B03 P R09 W7f00 R0c B07"
        " V04 R00 B03 R0d B03 P R09 W7f00 R0c B00 V05 R00 B03 R0d B03 P R09 W7f00 R0c B0f"
        " V06 R00 B03 R0d B03 P R09 W7f00 R0c B00 V07 R00 B03 R0d B03 P R09 W7f00 R0c B0f"
        " V08 R00 B03 R0d B03 P R09 W7f00 R0c B00 V09 R00 B03 R0d B03 P R09 W7f00 R0c B0f"
        " V0a R00 B03 R0d B03 P R09 W7f00 R0c B00 V0b R00 B03 R0d B03 P R09 W7f00 R0c B0f"
        " V0c R00 B03 R0d B03 P R09 W7f00 R0c B07 V0d R00 B03 R0d B03 P R09 W7f00 R0c B07"
        " R41 R49 R8f R4c B07";
    EXPECT_EQ(lines[1], init);
    EXPECT_EQ(lines[2], "main load bank0.gus 0x0 0");
    // The address is printed in hex, the size in decimal.
    EXPECT_EQ(lines[3], "main load bank1.gus 0x40000 14401");
    EXPECT_EQ(lines[4], "main R46 B15 R45 B04");
    EXPECT_EQ(lines[5], "irq 1 1 R45 B00 B04 V02 R0c B07 R01 W0400 V03 R0d B00");
    EXPECT_EQ(lines[6], "irq 2 2 R45 B00 B04 R06 B04");
    EXPECT_EQ(lines[7], "irq 3 3 R45 B00 B04") << "the request after interrupt 2 holds back";
    EXPECT_EQ(lines[8], "main R45 B00");
    EXPECT_EQ(lines[9], init);
}

}  // namespace
