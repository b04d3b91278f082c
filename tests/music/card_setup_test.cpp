// The ULTRASND reader, the detection, the silent set-up and the start and stop of the timer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "music/music.h"
#include "music/music_platform.h"

namespace music {
namespace {

using testing::MusicPlatform;
using namespace std::string_literals;

// basePort and irq are compared only when isFound is set; the zeros in the refused rows are
// fillers.
struct SettingsCase {
    std::string environment;  // zero-terminated strings and the closing empty one
    bool isFound;
    std::uint16_t basePort;
    std::uint8_t irq;
};

TEST(ReadCardSettings, ReadsTheFirstAndFourthNumbers) {
    // The s suffix is needed: a string built from a plain literal would end at the first \0 and
    // lose the later variables. The port is read as hex and the IRQ as decimal, so "240" is 0x240
    // but "11" is eleven. In "2A0,1,1,5" the numbers are 2, 0, 1 and 1, which makes the port 2 and
    // the IRQ 1. 4294967301 is 2^32 + 5, whose low byte is 5.
    const SettingsCase cases[] = {
        {"ULTRASND=220,1,1,5,5\0\0"s, true, 0x220, 5},
        {"ULTRASND= 240 , 1 , 1 , 11 , 11\0\0"s, true, 0x240, 11},
        {"PATH=C:\\DOS\0ULTRASND=260,1,1,7,7\0\0"s, true, 0x260, 7},
        // Whatever follows the eight letters, and letters before and between the numbers.
        {"ULTRASNDX=Port 220 dma 1 dma 1 irq 12\0\0"s, true, 0x220, 12},
        // Only 0-9 are digits, also for hex: "2A0" is the number 2, then 0.
        {"ULTRASND=2A0,1,1,5\0\0"s, true, 0x2, 1},
        // The fourth number ends the reading: no fifth field needed, and none looked at.
        {"ULTRASND=220,1,1,3\0\0"s, true, 0x220, 3},
        // Huge numbers keep their low 16 (port) and 8 (IRQ) bits.
        {"ULTRASND=99999999999,1,1,4294967301,5\0\0"s, true, 0x9999, 5},
        // An IRQ outside the latch table is read as it stands; detection turns it down.
        {"ULTRASND=220,1,1,9,9\0\0"s, true, 0x220, 9},
        // The first matching string decides, even when a later one would do.
        {"ULTRASND=220,1,1\0ULTRASND=240,1,1,5,5\0\0"s, false, 0, 0},
        {"\0"s, false, 0, 0},
        {""s, false, 0, 0},
        {"ultrasnd=220,1,1,5,5\0\0"s, false, 0, 0},
        {"ULTRASN\0\0"s, false, 0, 0},
        {"ULTRASND\0\0"s, false, 0, 0},
        {"ULTRASND=220,1,1,\0\0"s, false, 0, 0},
        {"ULTRASND=,,,,\0\0"s, false, 0, 0},
        // An environment block cut off without its closing empty string.
        {"ULTRASND=220,1"s, false, 0, 0},
        {"PATH=C:\\DOS"s, false, 0, 0},
    };
    for (const SettingsCase& test : cases) {
        SCOPED_TRACE(test.environment);
        // Values that no row expects, so a reader that returns true without filling in both fields
        // is noticed, as is one that changes the port before it fails.
        CardSettings settings{0xBEEF, 0xEE};
        EXPECT_EQ(readCardSettings(test.environment, settings), test.isFound);
        if (test.isFound) {
            EXPECT_EQ(settings.basePort, test.basePort);
            EXPECT_EQ(settings.irq, test.irq);
        } else {
            EXPECT_EQ(settings.basePort, 0xBEEF);  // left alone
        }
    }
}

TEST(DetectCard, FindsTheCardAndKeepsTheTestedBytes) {
    MusicPlatform platform;
    auto music = testing::newMusic();
    music->settings = CardSettings{0x240, 11};
    // Detection tries out the first two bytes of the card's memory. Known values put there
    // beforehand show whether it restores them.
    music->card.memory[0] = 0x12;
    music->card.memory[1] = 0x34;
    ASSERT_TRUE(detectCard(*music, platform));
    EXPECT_EQ(music->card.memory[0], 0x12);
    EXPECT_EQ(music->card.memory[1], 0x34);
    EXPECT_EQ(music->card.basePort, 0x240);
    EXPECT_EQ(music->card.reset, 1);  // released from reset
    ASSERT_EQ(platform.trace.size(), 1u);
    // Register 4c gets 0 and then 1, which puts the card into reset and releases it again; the
    // reset value of 1 checked above is what the second write leaves.
    EXPECT_EQ(platform.trace[0], "main R4c B00 P P R4c B01 P P");
}

TEST(DetectCard, ReportsNoCardWithoutAudioDevice) {
    MusicPlatform platform;
    auto music = testing::newMusic();
    music->settings = CardSettings{0x220, 5};
    // The settings are ones that detection accepts elsewhere, so the missing card alone must make
    // it fail.
    setCardPresent(*music, false);
    EXPECT_FALSE(detectCard(*music, platform));
}

TEST(DetectCard, AcceptsOnlyTheLinesOfTheLatchTable) {
    // Runs through each value the byte can hold, with a new platform and music each time so that
    // one detection can't affect the next.
    for (int irq = 0; irq < 256; ++irq) {
        MusicPlatform platform;
        auto music = testing::newMusic();
        music->settings = CardSettings{0x220, static_cast<std::uint8_t>(irq)};
        const bool isListed =
            irq == 2 || irq == 3 || irq == 5 || irq == 7 || irq == 11 || irq == 12 || irq == 15;
        EXPECT_EQ(detectCard(*music, platform), isListed) << "IRQ " << irq;
    }
}

TEST(InitialiseCard, LeavesFourteenSilentVoicesAndTheGf1Running) {
    MusicPlatform platform;
    auto music = testing::newMusic();
    music->settings = CardSettings{0x220, 5};
    ASSERT_TRUE(detectCard(*music, platform));
    // Drops the line detection traced, so that trace[0] below belongs to initialiseCard alone.
    platform.trace.clear();
    // The voices are set playing first, with the two low bits clear (0x0C & 0x03 is 0). The stop
    // bits checked below must therefore come from initialiseCard and not from the defaults.
    for (Voice& voice : music->card.voices) {
        voice.control = 0x0C;  // playing, as after a run
        voice.volumeControl = 0x00;
    }
    initialiseCard(*music, platform);
    const Card& card = music->card;
    EXPECT_EQ(card.activeVoices, 14);
    EXPECT_EQ(card.reset, 0x07);
    EXPECT_EQ(card.timerEnable, 0);
    // 7 is the middle and 0 and 15 are the two ends. Voices 4 to 11 alternate between the ends;
    // the trace agrees, with B0f written for voice 5 and B07 for voice 0.
    const int pans[14] = {7, 7, 7, 7, 0, 15, 0, 15, 0, 15, 0, 15, 7, 7};
    for (int index = 0; index < 14; ++index) {
        SCOPED_TRACE(index);
        const Voice& voice = card.voices[index];
        // Only the two low bits are compared, so the other control bits may take other values.
        EXPECT_EQ(voice.control & 0x03, 0x03);
        EXPECT_EQ(voice.volumeControl & 0x03, 0x03);
        EXPECT_EQ(voice.volume, 0x7F00);
        EXPECT_EQ(voice.pan, pans[index]);
    }
    ASSERT_EQ(platform.trace.size(), 1u);
    const std::string& line = platform.trace[0];
    // The start, voice 5 and the end stand for the whole line. The order counts: register 4c gets
    // its 7 only after the last voice, 0d, has been set.
    EXPECT_TRUE(
        line.starts_with("main R41 B00 R45 B00 R49 B00 R0e Bcd R41 R49 R8f "
                         "V00 R00 B03 R0d B03 P R09 W7f00 R0c B07 V01 "))
        << line;
    EXPECT_NE(line.find(" V05 R00 B03 R0d B03 P R09 W7f00 R0c B0f V06 "), std::string::npos);
    EXPECT_TRUE(line.ends_with(" V0d R00 B03 R0d B03 P R09 W7f00 R0c B07 R41 R49 R8f R4c B07"))
        << line;
}

TEST(LineOutput, MutesAndUnmutesTheCard) {
    MusicPlatform platform;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    lineOutputOff(*music, platform);
    // 0x0B and 0x09 differ in bit 1 alone: set, it mutes the line output, and cleared, it lets the
    // sound through.
    EXPECT_EQ(music->card.mixControl, 0x0B);
    lineOutputOn(*music, platform);
    EXPECT_EQ(music->card.mixControl, 0x09);
    EXPECT_TRUE(platform.trace.empty());  // mix control has no trace token
}

// handlerLine is kept apart from irq because the two can differ, as they do for IRQ 2.
struct LatchCase {
    std::uint8_t irq;
    std::uint8_t latch;
    std::uint8_t handlerLine;
};

TEST(StartSongPlayer, SetsTheLatchAndRunsTheHandlerOnTheTimer) {
    const LatchCase cases[] = {{5, 0x42, 5}, {2, 0x41, 9}, {11, 0x45, 11}, {15, 0x47, 15}};
    for (const LatchCase& test : cases) {
        // Widened to int, as a std::uint8_t would be printed as a character.
        SCOPED_TRACE(int{test.irq});
        MusicPlatform platform;
        auto music = testing::newMusic();
        music->settings = CardSettings{0x220, test.irq};
        ASSERT_TRUE(detectCard(*music, platform));
        initialiseCard(*music, platform);
        lineOutputOn(*music, platform);
        const auto song = testing::songStream({});
        // The card is detected, initialised and given a song before the player starts; the trace
        // is cleared after that, leaving only what the start writes.
        ASSERT_TRUE(setSong(*music, song));
        platform.trace.clear();
        startSongPlayer(*music, platform);
        EXPECT_EQ(music->card.irqLatch, test.latch);
        EXPECT_EQ(music->player.handlerIrq, test.handlerLine);
        EXPECT_EQ(music->card.mixControl, 0x09);
        ASSERT_EQ(platform.trace.size(), 1u);
        // Register 46 is loaded with the timer's count before register 45 switches the timer on;
        // stopSongPlayer writes 0 to the same register 45.
        EXPECT_EQ(platform.trace[0], "main R46 B15 R45 B04");

        // Two samples for each of 830 stereo frames, a length in which the timer fires exactly
        // once. The ticks come from rendering audio, so no real time has to pass.
        std::vector<std::int16_t> audio(2 * 830);
        audioSource(*music).renderAudio(audio);
        EXPECT_EQ(musicTick(*music), 1u);
    }
}

TEST(StopSongPlayer, EndsTheInterruptsUnderTheAudioLock) {
    MusicPlatform platform;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    const auto song = testing::songStream({});
    ASSERT_TRUE(setSong(*music, song));
    startSongPlayer(*music, platform);
    // 2000 stereo frames are long enough for two ticks and too short for a third.
    std::vector<std::int16_t> audio(2 * 2000);
    audioSource(*music).renderAudio(audio);
    ASSERT_EQ(musicTick(*music), 2u);
    // Both lists are cleared together because they run in parallel: traceLocked[0] tells whether
    // the lock was held for trace[0].
    platform.trace.clear();
    platform.traceLocked.clear();

    stopSongPlayer(*music, platform);
    ASSERT_EQ(platform.trace.size(), 1u);
    EXPECT_EQ(platform.trace[0], "main R45 B00");
    EXPECT_TRUE(platform.traceLocked[0]);
    // Back at 0, so the lock taken for the register write has been released again.
    EXPECT_EQ(platform.lockDepth, 0);
    // Another 4000 stereo frames would bring further ticks if the timer still ran; the count must
    // stay at 2.
    audioSource(*music).renderAudio(audio);
    audioSource(*music).renderAudio(audio);
    EXPECT_EQ(musicTick(*music), 2u);

    // At exit the card is initialised again: every voice stopped.
    initialiseCard(*music, platform);
    EXPECT_EQ(music->card.voices[4].control & 0x01, 0x01);
}

}  // namespace
}  // namespace music
