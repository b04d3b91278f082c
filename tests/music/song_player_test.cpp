// The song player: when events go out, how they are written, the loop jump and the fade.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/music.h"
#include "music/music_platform.h"

namespace music {
namespace {

using testing::EventRow;
using testing::MusicPlatform;

constexpr std::string_view Ack = "R45 B00 B04";

class SongPlayerTest : public ::testing::Test {
protected:
    void start(const std::vector<EventRow>& rows) {
        music = testing::readyMusic(platform);
        ASSERT_TRUE(music);
        song = testing::songStream(rows);
        ASSERT_TRUE(setSong(*music, song));
        startSongPlayer(*music, platform);
        platform.trace.clear();
    }
    // Runs `count` timer interrupts and returns the trace line of the last one.
    std::string interrupts(int count) {
        for (int index = 0; index < count; ++index) {
            platform.trace.clear();
            runTimerInterrupt(*music);
        }
        return platform.trace.empty() ? std::string() : platform.trace.back();
    }

    MusicPlatform platform;
    std::unique_ptr<Music> music;
    std::vector<std::uint8_t> song;
};

TEST_F(SongPlayerTest, WritesTickZeroAndOneInTheFirstInterruptAndTick64InThe64th) {
    start({
        {0, 0, 0x0C, 0x0007},  // byte register
        {0, 0, 0x01, 0x0400},  // same voice: no second select
        {0, 4, 0x02, 0x0800},  // word register
        {0, 4, 0x0D, 0xB800},  // byte register with a high byte: only 0x00 goes out
        {1, 4, 0x00, 0x001C},
        {0x40, 4, 0x06, 0x0004},
        {0x40, 5, 0x06, 0x0004},
    });
    EXPECT_EQ(interrupts(1), "irq 1 1 " + std::string(Ack) +
                                 " V00 R0c B07 R01 W0400 V04 R02 W0800 R0d B00 R00 B1c");
    EXPECT_EQ(musicTick(*music), 1u);
    EXPECT_EQ(interrupts(62), "irq 63 63 " + std::string(Ack));
    EXPECT_EQ(interrupts(1), "irq 64 64 " + std::string(Ack) + " R06 B04 V05 R06 B04");

    // The writes reached the card's registers as the GF1 takes them.
    const Voice& voice4 = music->card.voices[4];
    EXPECT_EQ(voice4.start >> 16, 0x0800u);
    EXPECT_EQ(voice4.control, 0x1C);
    EXPECT_EQ(voice4.rampRate, 0x04);
    EXPECT_EQ(music->card.voices[0].frequency, 0x0400);
    EXPECT_EQ(music->card.voices[0].pan, 7);
}

TEST_F(SongPlayerTest, PassesOverRegistersWithoutAWidthLeavingTheCardRunning) {
    start({
        {0, 0, 0x0C, 0x0007},
        {0, 3, 0x4C, 0x0000},  // reset: would stop the GF1
        {0, 3, 0x45, 0x0000},  // timer control: would stop the tick count
        {0, 3, 0x10, 0xFFFF},
        {0, 0, 0x01, 0x0400},  // still voice 0: no select, as the skipped ones selected none
    });
    EXPECT_EQ(interrupts(1), "irq 1 1 " + std::string(Ack) + " V00 R0c B07 R01 W0400");
    EXPECT_EQ(music->card.reset, 0x07);
    EXPECT_EQ(interrupts(1), "irq 2 2 " + std::string(Ack));  // the timer still interrupts
}

TEST_F(SongPlayerTest, JumpsFromTheLastTickToTheFirstEventAtOrAfterTheLoopTick) {
    start({
        {0, 0, 0x0C, 0x0001},
        {0x27E, 1, 0x0C, 0x0002},   // before the loop: played once
        {0x282, 2, 0x0C, 0x0003},   // the loop index: first event at or after 0x280
        {0x15FF, 3, 0x0C, 0x0004},  // the last tick of a pass
    });
    std::vector<std::string> lines;
    for (int index = 0; index < 5631; ++index) {
        platform.trace.clear();
        runTimerInterrupt(*music);
        if (!platform.trace.back().ends_with(Ack)) {
            lines.push_back(platform.trace.back());
        }
    }
    ASSERT_EQ(musicTick(*music), 0x15FFu);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "irq 1 1 R45 B00 B04 V00 R0c B01",
                         "irq 638 638 R45 B00 B04 V01 R0c B02",
                         "irq 642 642 R45 B00 B04 V02 R0c B03",
                         "irq 5631 5631 R45 B00 B04 V03 R0c B04",
                     }));

    // The next interrupt folds the count back to 0x280; 0x282 comes two later, again.
    EXPECT_EQ(interrupts(1), "irq 5632 640 R45 B00 B04");
    EXPECT_EQ(musicTick(*music), 0x280u);
    EXPECT_EQ(interrupts(1), "irq 5633 641 R45 B00 B04");
    EXPECT_EQ(interrupts(1), "irq 5634 642 R45 B00 B04 V02 R0c B03");
    // Over several passes the count stays below the end tick and never reads 0 again.
    for (int index = 0; index < 3 * 4992; ++index) {
        runTimerInterrupt(*music);
        ASSERT_LT(musicTick(*music), SongEndTick);
        ASSERT_GE(musicTick(*music), SongLoopTick);
    }
}

TEST_F(SongPlayerTest, FadeStartsAtTheNextDueEventThenCountsOnePerInterrupt) {
    start({
        {0, 0, 0x0C, 0x0007},
        {10, 8, 0x01, 0x0196},  // due when the fade has been asked for: never written
        {11, 9, 0x01, 0x0196},
    });
    interrupts(5);
    requestFade(*music);
    EXPECT_EQ(fadeState(*music), 1);
    // Ticks 6 to 9 have no event: the request waits.
    EXPECT_EQ(interrupts(4), "irq 9 9 " + std::string(Ack));
    EXPECT_EQ(fadeState(*music), 1);

    std::string ramps = "irq 10 10 " + std::string(Ack);
    for (int voice = 0; voice < 14; ++voice) {
        char tokens[64];
        std::snprintf(tokens, sizeof tokens, " V%02x R06 B81 R0d B03 P B40", voice);
        ramps += tokens;
    }
    EXPECT_EQ(interrupts(1), ramps);
    EXPECT_EQ(fadeState(*music), 2);
    EXPECT_EQ(music->card.voices[8].frequency, 0);  // the due event stayed unwritten
    EXPECT_EQ(music->card.voices[13].rampRate, 0x81);
    EXPECT_EQ(music->card.voices[13].volumeControl, 0x40);

    EXPECT_EQ(interrupts(1), "irq 11 11 " + std::string(Ack));
    EXPECT_EQ(fadeState(*music), 3);
    interrupts(125);
    EXPECT_EQ(fadeState(*music), 0x80);
    interrupts(1);
    EXPECT_EQ(fadeState(*music), 0x81);  // 127 interrupts after the ramps began

    // Should the main program not stop the player, the count rests at 0xFF: it never wraps
    // back to 0, which would let the song play on.
    interrupts(400);
    EXPECT_EQ(fadeState(*music), 0xFF);
    EXPECT_EQ(music->card.voices[9].frequency, 0);
    requestFade(*music);
    EXPECT_EQ(fadeState(*music), 0xFF);
}

TEST_F(SongPlayerTest, FadeAskedWhileAnEventIsDueStartsAtOnce) {
    start({{0, 0, 0x0C, 0x0007}, {2, 3, 0x0C, 0x000C}});
    interrupts(1);
    requestFade(*music);
    EXPECT_NE(interrupts(1).find("V00 R06 B81"), std::string::npos);
    EXPECT_EQ(fadeState(*music), 2);
    EXPECT_EQ(music->card.voices[3].pan, 7);
}

TEST_F(SongPlayerTest, ALongBurstGoesOnInLinesUnderTheSameHeader) {
    std::vector<EventRow> rows;
    std::string tokens;
    for (int index = 0; index < 1000; ++index) {
        const auto voice = static_cast<std::uint8_t>(index % 14);
        rows.push_back({0, voice, 0x01, static_cast<std::uint16_t>(index)});
        char token[32];
        std::snprintf(token, sizeof token, " V%02x R01 W%04x", voice, index);
        tokens += token;
    }
    start(rows);
    runTimerInterrupt(*music);
    ASSERT_GT(platform.trace.size(), 1u);
    std::string joined;
    for (const std::string& line : platform.trace) {
        ASSERT_TRUE(line.starts_with("irq 1 1 ")) << line.substr(0, 20);
        ASSERT_LE(line.size(), 8192u);
        joined += line.substr(std::string("irq 1 1").size());
    }
    EXPECT_EQ(joined, " " + std::string(Ack) + tokens);
}

TEST_F(SongPlayerTest, FindsTheLoopIndexOfTheStoredSong) {
    const auto stored = data::embeddedFile("song.bin");
    if (stored.empty()) {
        GTEST_SKIP() << "song.bin has not been generated yet";
    }
    start({});
    ASSERT_TRUE(setSong(*music, stored));
    const SongPlayer& player = music->player;
    ASSERT_GT(player.loopIndex, 0u);
    EXPECT_GE(songEvent(player, player.loopIndex).tick, SongLoopTick);
    EXPECT_LT(songEvent(player, player.loopIndex - 1).tick, SongLoopTick);
}

TEST(SetSong, RefusesAStreamThatIsNotWholeEventsAndAnEndTick) {
    auto music = testing::newMusic();
    const std::vector<std::uint8_t> broken(8 + 3, 0);
    EXPECT_FALSE(setSong(*music, broken));
    EXPECT_EQ(music->player.eventCount, 0u);
    EXPECT_FALSE(setSong(*music, {}));
    const auto fine = testing::songStream({{0, 0, 0, 0}, {0x500, 0, 0, 0}});
    EXPECT_TRUE(setSong(*music, fine));
    EXPECT_EQ(music->player.eventCount, 2u);
    EXPECT_EQ(music->player.loopIndex, 1u);
}

// Values whose bytes all differ, so that a field out of place or out of byte order shows.
TEST(SongFormat, EventsAndTheEndTickSitInTheirStoredPlaces) {
    const std::vector<SongEvent> events = {{0x01020304, 0x05, 0x06, 0x0708}};
    const std::vector<std::uint8_t> stream = encodeSong(events);
    const std::vector<std::uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 0x05, 0x06,
                                                0x08, 0x07, 0xFF, 0xE0, 0xF5, 0x05};
    EXPECT_EQ(stream, expected);
    ASSERT_TRUE(isSongLength(stream.size()));
    const SongEvent read = readSongEvent(stream, 0);
    EXPECT_EQ(read.tick, 0x01020304u);
    EXPECT_EQ(read.voice, 0x05);
    EXPECT_EQ(read.registerNumber, 0x06);
    EXPECT_EQ(read.value, 0x0708);
}

TEST(SongPlayer, InterruptsComeEvery829Point08Frames) {
    MusicPlatform platform;
    platform.isTracing = false;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    const auto song = testing::songStream({});
    ASSERT_TRUE(setSong(*music, song));
    startSongPlayer(*music, platform);
    // The n-th interrupt runs before frame ceil(n * 829.08), rendered in odd-sized pieces.
    std::vector<std::int16_t> audio(2 * 1000);
    long rendered = 0;
    const auto renderTo = [&](long frame) {
        while (rendered < frame) {
            const long piece = std::min<long>(frame - rendered, 37 + rendered % 500);
            audioSource(*music).renderAudio(std::span(audio).first(2 * piece));
            rendered += piece;
        }
    };
    for (const long n : {1L, 2L, 25L, 100L, 1000L}) {
        SCOPED_TRACE(n);
        const long due = (n * 82908 + 99) / 100;
        renderTo(due - 1);
        EXPECT_EQ(musicTick(*music), n - 1);
        renderTo(due);
        EXPECT_EQ(musicTick(*music), n);
    }
}

}  // namespace
}  // namespace music
