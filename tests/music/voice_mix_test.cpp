// The synthesiser: address stepping and loops, volume ramps, pan, interpolation and the output
// stage, checked against positions and levels worked out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/card.h"

namespace music {
namespace {

constexpr std::uint16_t Base = 0x220;

// A card out of reset with its output on and every voice stopped and silent.
std::unique_ptr<Card> runningCard() {
    auto card = std::make_unique<Card>();
    card->reset = 0x07;
    card->mixControl = 0x09;
    return card;
}

void write8(Card& card, int voice, std::uint8_t number, std::uint8_t value) {
    writePort8(card, Base + 0x102, static_cast<std::uint8_t>(voice));
    writePort8(card, Base + 0x103, number);
    writePort8(card, Base + 0x105, value);
}

void write16(Card& card, int voice, std::uint8_t number, std::uint16_t value) {
    writePort8(card, Base + 0x102, static_cast<std::uint8_t>(voice));
    writePort8(card, Base + 0x103, number);
    writePort16(card, Base + 0x104, value);
}

// Sets a 20.9 position through its high and low registers, as a song does.
void writePosition(Card& card, int voice, std::uint8_t highRegister, std::uint32_t position) {
    write16(card, voice, highRegister, static_cast<std::uint16_t>(position >> 16));
    write16(card, voice, static_cast<std::uint8_t>(highRegister + 1),
            static_cast<std::uint16_t>(position));
}

constexpr std::uint32_t Samples(std::uint32_t address) {
    return address << 9;
}

std::vector<std::int16_t> mix(Card& card, int frames) {
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
    mixFrames(card, out);
    return out;
}

struct LoopCase {
    const char* name;
    std::uint8_t control;
    std::uint16_t frequency;
    std::vector<std::uint32_t> halves;  // the position after each frame, in half samples
};

// Start 4, end 8, begin 6, 8-bit data: the address sequence of each loop mode.
TEST(VoiceAddress, StepsThroughLoopsTurnsAndStops) {
    const LoopCase cases[] = {
        {"forward loop", 0x08, 0x0400, {14, 8, 10, 12, 14, 8}},
        {"overshoot carried into the loop", 0x08, 0x0C00, {10, 8, 14, 12, 10, 8}},
        {"half steps", 0x08, 0x0600, {15, 10, 13, 8, 11, 14, 9}},
        {"bidirectional", 0x18, 0x0400, {14, 16, 14, 12, 10, 8, 10, 12}},
        {"bidirectional half steps", 0x18, 0x0600, {15, 14, 11, 8, 11, 14}},
        {"one shot stops on its end", 0x00, 0x0400, {14, 16, 16, 16}},
        {"backward loop", 0x48, 0x0400, {10, 16, 14, 12, 10, 16}},
        {"backward one shot", 0x40, 0x0400, {10, 8, 8}},
        {"backward bidirectional", 0x58, 0x0400, {10, 8, 10, 12}},
    };
    for (const LoopCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto card = runningCard();
        writePosition(*card, 0, 0x02, Samples(4));
        writePosition(*card, 0, 0x04, Samples(8));
        writePosition(*card, 0, 0x0A, Samples(6));
        write16(*card, 0, 0x01, test.frequency);
        write8(*card, 0, 0x00, test.control);
        std::vector<std::uint32_t> halves;
        for (std::size_t frame = 0; frame < test.halves.size(); ++frame) {
            mix(*card, 1);
            halves.push_back(card->voices[0].position >> 8);
        }
        EXPECT_EQ(halves, test.halves);
        const bool isStopped = (card->voices[0].control & 0x01) != 0;
        EXPECT_EQ(isStopped, (test.control & 0x08) == 0);
    }
}

TEST(VoiceAddress, SixteenBitVoicesReadWordsInsideTheirBank) {
    auto card = runningCard();
    // Word 5 of bank 1 is bytes 0x4000A and 0x4000B; bit 17 of the address is not used.
    card->memory[0x4000A] = 0x00;
    card->memory[0x4000B] = 0x30;
    card->memory[0x40005] = 0x7F;  // the byte an 8-bit voice would read
    card->memory[0x60005] = 0x30;  // and a byte holding the same level as the word, for voice 2
    for (const int voice : {0, 1, 2}) {
        write16(*card, voice, 0x09, 0xFFF0);
        write8(*card, voice, 0x0C, 0);
    }
    write8(*card, 0, 0x00, 0x07);  // stopped, 16-bit
    writePosition(*card, 0, 0x0A, Samples(0x40005));
    write8(*card, 1, 0x00, 0x07);
    writePosition(*card, 1, 0x0A, Samples(0x60005));
    write8(*card, 2, 0x00, 0x03);  // stopped, 8-bit: reads 0x30 as 0x3000
    writePosition(*card, 2, 0x0A, Samples(0x60005));

    card->activeVoices = 14;
    std::vector<std::int16_t> level(3);
    for (const int voice : {0, 1, 2}) {
        auto alone = runningCard();
        alone->memory = card->memory;
        alone->voices[voice] = card->voices[voice];
        level[static_cast<std::size_t>(voice)] = mix(*alone, 1)[0];
    }
    EXPECT_GT(level[0], 0);
    EXPECT_EQ(level[0], level[1]);
    EXPECT_EQ(level[0], level[2]);
}

TEST(VoiceOutput, InterpolatesLinearlyBetweenNeighbours) {
    auto card = runningCard();
    const auto put16 = [&](std::uint32_t word, std::int16_t value) {
        card->memory[2 * word] = static_cast<std::uint8_t>(value);
        card->memory[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(10, 1000);
    put16(11, 3000);
    put16(20, 2000);
    put16(30, 2500);
    const auto frozenLevel = [&](std::uint32_t position) {
        card->voices[0] = Voice{};
        write8(*card, 0, 0x00, 0x07);
        write16(*card, 0, 0x09, 0xFFF0);
        write8(*card, 0, 0x0C, 0);
        writePosition(*card, 0, 0x0A, position);
        return mix(*card, 1)[0];
    };
    EXPECT_EQ(frozenLevel(Samples(10) + 256), frozenLevel(Samples(20)));  // halfway: 2000
    EXPECT_EQ(frozenLevel(Samples(10) + 384), frozenLevel(Samples(30)));  // 3/4: 2500
}

TEST(VoiceOutput, StoppedVoicesAreStillHeardAndVolumeZeroIsSilent) {
    auto card = runningCard();
    card->memory[100] = 0x40;
    write8(*card, 3, 0x00, 0x03);
    write16(*card, 3, 0x09, 0xFFF0);
    writePosition(*card, 3, 0x0A, Samples(100));
    const auto frozen = mix(*card, 64);
    EXPECT_NE(frozen[0], 0);
    for (std::size_t index = 0; index < frozen.size(); index += 2) {
        ASSERT_EQ(frozen[index], frozen[0]);
    }
    write16(*card, 3, 0x09, 0x0000);
    EXPECT_EQ(mix(*card, 1), (std::vector<std::int16_t>{0, 0}));
}

TEST(VoiceOutput, VolumeDoublesPerExponentAndPanMovesPowerBetweenSides) {
    auto card = runningCard();
    card->memory[0] = 0x7F;
    write8(*card, 0, 0x00, 0x03);
    const auto levels = [&](std::uint16_t volume, std::uint8_t pan) {
        write16(*card, 0, 0x09, volume);
        write8(*card, 0, 0x0C, pan);
        const auto out = mix(*card, 1);
        return std::pair<int, int>{out[0], out[1]};
    };
    const auto full = levels(0xF000, 0);
    const auto half = levels(0xE000, 0);
    EXPECT_NEAR(full.first, 2 * half.first, 1);
    EXPECT_EQ(full.second, 0);
    EXPECT_EQ(levels(0xF000, 15), (std::pair<int, int>{0, full.first}));
    // Mirror positions give mirrored sides; every position keeps the total power.
    const auto seven = levels(0xF000, 7);
    const auto eight = levels(0xF000, 8);
    EXPECT_EQ(seven.first, eight.second);
    EXPECT_EQ(seven.second, eight.first);
    for (std::uint8_t pan = 0; pan < 16; ++pan) {
        const auto side = levels(0xF000, pan);
        const double power = double(side.first) * side.first + double(side.second) * side.second;
        EXPECT_NEAR(power / (double(full.first) * full.first), 1.0, 0.01) << int{pan};
    }
}

TEST(VoiceOutput, SaturatesInsteadOfWrapping) {
    for (const std::uint8_t peak : {0x7F, 0x80}) {
        auto card = runningCard();
        card->memory[0] = 0xFF;
        card->memory[1] = peak;  // 0x7FFF or 0x80FF: both near full scale
        for (int voice = 0; voice < 14; ++voice) {
            write8(*card, voice, 0x00, 0x07);
            write16(*card, voice, 0x09, 0xFFF0);
            write8(*card, voice, 0x0C, 0);
        }
        const auto out = mix(*card, 1);
        EXPECT_EQ(out[0], peak == 0x7F ? 32767 : -32768);
    }
}

TEST(VoiceOutput, ResetDacAndLineOutputGateTheSound) {
    auto card = runningCard();
    card->memory[8] = 0x40;
    write8(*card, 0, 0x0C, 0);
    write16(*card, 0, 0x09, 0xFFF0);
    writePosition(*card, 0, 0x04, Samples(0x1000));
    writePosition(*card, 0, 0x0A, Samples(8));
    write16(*card, 0, 0x01, 0x0400);
    write8(*card, 0, 0x00, 0x00);
    const auto playing = [&] { return mix(*card, 1)[0]; };
    const auto position = [&] { return card->voices[0].position >> 9; };
    EXPECT_NE(playing(), 0);
    EXPECT_EQ(position(), 9u);

    writePort8(*card, Base, 0x0B);  // line output off: silent, but the voice plays on
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(position(), 10u);
    writePort8(*card, Base, 0x09);
    write8(*card, 0, 0x4C, 0x05);  // DAC off
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(position(), 11u);
    write8(*card, 0, 0x4C, 0x00);  // held in reset: silent and frozen
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(position(), 11u);
}

TEST(VoiceOutput, OnlyTheActiveVoicesAreMixed) {
    auto card = runningCard();
    card->memory[0] = 0x40;
    write8(*card, 14, 0x00, 0x03);
    write16(*card, 14, 0x09, 0xFFF0);
    EXPECT_EQ(mix(*card, 1)[0], 0);
    write8(*card, 0, 0x0E, 0xCE);  // 15 voices
    EXPECT_EQ(card->activeVoices, 15);
    EXPECT_NE(mix(*card, 1)[0], 0);
}

struct RampCase {
    const char* name;
    std::uint8_t rate;
    std::uint8_t control;
    std::uint16_t startVolume;                         // 12-bit
    std::vector<std::pair<int, int>> framesAndVolume;  // frames mixed so far, volume after
    bool isStopped;
};

// Limits 0x10 and 0x20: volumes 256 and 512.
TEST(VolumeRamp, StepsAtItsRateAndStopsTurnsOrLoopsAtItsLimits) {
    const RampCase cases[] = {
        {"every frame, up to the end and stop",
         0x10,
         0x00,
         256,
         {{1, 272}, {15, 496}, {16, 512}, {40, 512}},
         true},
        {"every 8th frame", 0x50, 0x00, 256, {{7, 256}, {8, 272}, {15, 272}, {16, 288}}, false},
        {"every 64th frame", 0x90, 0x00, 256, {{63, 256}, {64, 272}, {128, 288}}, false},
        {"every 512th frame", 0xD0, 0x00, 256, {{511, 256}, {512, 272}, {1024, 288}}, false},
        {"down to the start and stop", 0x10, 0x40, 512, {{1, 496}, {16, 256}, {20, 256}}, true},
        {"a large step rests on the limit", 0x3C, 0x00, 400, {{1, 460}, {2, 512}, {3, 512}}, true},
        {"bidirectional turns at the end",
         0x10,
         0x10,
         480,
         {{2, 512}, {3, 496}, {18, 256}, {19, 272}},
         false},
        {"loop jumps back to the start", 0x10, 0x08, 480, {{2, 256}, {3, 272}}, false},
        {"beyond its limit it stops where it is", 0x10, 0x40, 200, {{1, 200}, {5, 200}}, true},
    };
    for (const RampCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto card = runningCard();
        write8(*card, 0, 0x07, 0x10);
        write8(*card, 0, 0x08, 0x20);
        write8(*card, 0, 0x06, test.rate);
        write16(*card, 0, 0x09, static_cast<std::uint16_t>(test.startVolume << 4));
        write8(*card, 0, 0x0D, test.control);
        int done = 0;
        for (const auto& [frames, volume] : test.framesAndVolume) {
            mix(*card, frames - done);
            done = frames;
            EXPECT_EQ(card->voices[0].volume >> 4, volume) << "after " << frames << " frames";
        }
        EXPECT_EQ((card->voices[0].volumeControl & 0x01) != 0, test.isStopped);
    }
}

}  // namespace
}  // namespace music

namespace music {
namespace {

// Mixes a copy of `card` for `frameCount` frames in one call and another copy one frame at a
// time, and expects the same sound and the same state of the first `voiceCount` voices.
void expectBlocksMatchFrames(const Card& card, int frameCount, int voiceCount) {
    auto blocks = std::make_unique<Card>(card);
    auto frames = std::make_unique<Card>(card);
    const auto inBlocks = mix(*blocks, frameCount);
    std::vector<std::int16_t> single;
    for (int frame = 0; frame < frameCount; ++frame) {
        const auto one = mix(*frames, 1);
        single.insert(single.end(), one.begin(), one.end());
    }
    EXPECT_EQ(inBlocks, single);
    for (int voice = 0; voice < voiceCount; ++voice) {
        SCOPED_TRACE(voice);
        const Voice& a = blocks->voices[static_cast<std::size_t>(voice)];
        const Voice& b = frames->voices[static_cast<std::size_t>(voice)];
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.control, b.control);
        EXPECT_EQ(a.volume, b.volume);
        EXPECT_EQ(a.volumeControl, b.volumeControl);
        EXPECT_EQ(a.rampUpdates, b.rampUpdates);
    }
}

// Mixing in long blocks (where the mixer cuts runs at limits and ramp steps) gives exactly what
// mixing frame by frame gives, for voices in every loop mode and at every ramp rate.
TEST(VoiceOutput, LongBlocksMatchFrameByFrame) {
    auto card = runningCard();
    for (std::uint32_t byte = 0; byte < CardMemoryBytes; ++byte) {
        card->memory[byte] = static_cast<std::uint8_t>((byte * 2654435761u) >> 11);
    }
    const std::uint8_t controls[] = {0x0C, 0x1C, 0x04, 0x4C, 0x5C, 0x08, 0x18,
                                     0x00, 0x44, 0x0C, 0x1C, 0x48, 0x58, 0x0C};
    const std::uint8_t rampControls[] = {0x00, 0x40, 0x10, 0x08, 0x50, 0x03, 0x00,
                                         0x48, 0x10, 0x40, 0x00, 0x18, 0x03, 0x10};
    for (int voice = 0; voice < 14; ++voice) {
        const auto index = static_cast<std::uint32_t>(voice);
        const std::uint32_t bank = (index % 4) << 18;
        writePosition(*card, voice, 0x02, Samples(bank + 0x100 * index) + 0x60);
        writePosition(*card, voice, 0x04, Samples(bank + 0x100 * index + 37 + 11 * index));
        writePosition(*card, voice, 0x0A, Samples(bank + 0x100 * index + 5) + 0x133);
        write16(*card, voice, 0x01, static_cast<std::uint16_t>(0x130 + 0x95 * index));
        write8(*card, voice, 0x0C, static_cast<std::uint8_t>(voice));
        write8(*card, voice, 0x07, 0x80);
        write8(*card, voice, 0x08, 0xC0);
        write8(*card, voice, 0x06, static_cast<std::uint8_t>((index % 4) << 6 | (1 + 5 * index)));
        write16(*card, voice, 0x09, static_cast<std::uint16_t>((0x900 + 0x40 * index) << 4));
        write8(*card, voice, 0x0D, rampControls[voice]);
        write8(*card, voice, 0x00, controls[voice]);
    }
    // A voice that does not move, parked beyond its end: it still loops back at once.
    write16(*card, 13, 0x01, 0x0000);
    writePosition(*card, 13, 0x0A, Samples(0xC0D00));
    expectBlocksMatchFrames(*card, 20000, 14);
}

// Where the sample after the position wraps (the last word of a 16-bit voice's bank, the last
// byte of memory), long blocks still give what single frames give: forward, backward and
// bidirectional loops that dwell on those addresses for several frames.
TEST(VoiceOutput, LongBlocksMatchFrameByFrameWhereTheNextSampleWraps) {
    auto card = runningCard();
    for (std::uint32_t byte = 0; byte < CardMemoryBytes; ++byte) {
        card->memory[byte] = static_cast<std::uint8_t>((byte * 2654435761u) >> 11);
    }
    struct Case {
        std::uint8_t control;
        std::uint32_t start, end;
    };
    const Case cases[] = {
        {0x0C, Samples(0x5FFC0), Samples(0x60040)},          // 16-bit, word 0x5FFFF, forward
        {0x4C, Samples(0x7FFC0), Samples(0x80040)},          // and 0x7FFFF, backward
        {0x08, Samples(0xFFFC0), Samples(0xFFFFF) + 0x1FF},  // 8-bit, byte 0xFFFFF, forward
        {0x18, Samples(0xFFFE0), Samples(0xFFFFF) + 0x1FF},  // and bidirectional
    };
    for (int voice = 0; voice < 4; ++voice) {
        const Case& c = cases[voice];
        writePosition(*card, voice, 0x02, c.start);
        writePosition(*card, voice, 0x04, c.end);
        writePosition(*card, voice, 0x0A, c.start + 0x77);
        write16(*card, voice, 0x01, static_cast<std::uint16_t>(0x0090 + 0x31 * voice));
        write16(*card, voice, 0x09, 0xFF00);
        write8(*card, voice, 0x0C, static_cast<std::uint8_t>(4 * voice));
        write8(*card, voice, 0x0D, 0x03);
        write8(*card, voice, 0x00, c.control);
    }
    expectBlocksMatchFrames(*card, 6000, 4);
}

}  // namespace
}  // namespace music

namespace music {
namespace {

// The song's loudest case: every voice it plays at full volume on a full-scale sample, voices 2
// and 3 both on the left at pan 3, voices 1, 12 and 13 at the set-up's volume. Nothing clips.
TEST(VoiceOutput, TheSongsLoudestVoicesFitWithoutClipping) {
    auto card = runningCard();
    card->memory[0] = 0xFF;
    card->memory[1] = 0x7F;
    const std::uint8_t pans[14] = {7, 7, 3, 3, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15};
    for (int voice = 0; voice < 14; ++voice) {
        const bool isPlayed = voice != 1 && voice != 12 && voice != 13;
        write8(*card, voice, 0x00, 0x07);
        write16(*card, voice, 0x09, isPlayed ? 0xFFF0 : 0x7F00);
        write8(*card, voice, 0x0C, pans[voice]);
    }
    const auto out = mix(*card, 1);
    EXPECT_LT(out[0], 32767);
    EXPECT_GT(out[0], 32767 * 3 / 4);  // and the headroom is not wasted
    EXPECT_LT(out[1], 32767);
}

}  // namespace
}  // namespace music
