// The built-in song: stream layout and constants, the card features its writes use, the sample
// addresses it points voices at, the stereo pairs, and the loop joining its own start.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../../tools/instruments/sample_layout.h"
#include "data/embedded.h"

namespace {

using instruments::Samples;

constexpr std::uint32_t SongEndTick = 0x1600;
constexpr std::uint32_t SongLoopTick = 0x280;
constexpr int VoiceCount = 14;
constexpr double SamplesPerTick = 0.0188 * 44100.0;

struct Event {
    std::uint32_t tick;
    int voice;
    int reg;
    std::uint16_t value;
};

std::vector<Event> songEvents() {
    const std::span<const std::uint8_t> bytes = data::embeddedFile("song.bin");
    std::vector<Event> events;
    for (std::size_t at = 0; at + 8 <= bytes.size() - 4; at += 8) {
        const std::uint32_t tick = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
        events.push_back({tick, bytes[at + 4], bytes[at + 5],
                          static_cast<std::uint16_t>(bytes[at + 6] | (bytes[at + 7] << 8))});
    }
    return events;
}

TEST(SongData, StreamLayoutOrderAndLoopPoint) {
    const std::span<const std::uint8_t> bytes = data::embeddedFile("song.bin");
    ASSERT_GE(bytes.size(), 12u);
    ASSERT_EQ(bytes.size() % 8, 4u);
    const std::array<std::uint8_t, 4> endTick = {0xFF, 0xE0, 0xF5, 0x05};  // 99999999
    EXPECT_TRUE(std::equal(endTick.begin(), endTick.end(), bytes.end() - 4));

    const std::vector<Event> events = songEvents();
    std::optional<std::size_t> loopIndex;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        SCOPED_TRACE(testing::Message() << "event " << i << " tick " << e.tick);
        ASSERT_LT(e.tick, SongEndTick);
        ASSERT_LT(e.voice, VoiceCount);
        ASSERT_LT(e.reg, 0x0E);
        if (i > 0) {
            ASSERT_GE(e.tick, events[i - 1].tick);
        }
        if (!loopIndex && e.tick >= SongLoopTick) {
            loopIndex = i;
        }
    }
    // The player jumps to the first event at or after the loop tick; that event must be due
    // exactly at the loop tick, or the loop's first notes would be late on every pass.
    ASSERT_TRUE(loopIndex.has_value());
    EXPECT_EQ(events[*loopIndex].tick, SongLoopTick);
}

TEST(SongData, SetUpBurstAtTickZeroAndFirstNotesAtTick0x40) {
    const std::vector<Event> events = songEvents();
    const int pans[VoiceCount] = {7, 7, 4, 10, 0, 15, 0, 15, 0, 15, 0, 15, 0, 15};
    std::map<int, int> panAtZero;
    std::set<int> loopingAtZero;
    std::set<int> sixteenBitAtZero;
    std::set<int> raisedAtZero;
    bool attackAt0x40 = false;
    for (const Event& e : events) {
        EXPECT_FALSE(e.tick > 0 && e.tick < 0x40) << "event at tick " << e.tick;
        if (e.tick == 0 && e.reg == 0x0C) {
            panAtZero.emplace(e.voice, e.value);
        }
        if (e.tick == 0 && e.reg == 0x00 && e.value == 0x1C) {
            loopingAtZero.insert(e.voice);
        }
        if (e.tick == 0 && e.reg == 0x00 && (e.value & 0x04) != 0) {
            sixteenBitAtZero.insert(e.voice);
        }
        if (e.tick == 0 && e.reg == 0x0D && e.value == 0x00) {
            raisedAtZero.insert(e.voice);
        }
        // The looping voices start silent; the music itself begins at tick 0x40.
        EXPECT_FALSE(e.tick == 0 && e.reg == 0x0D && e.value == 0x00 &&
                     loopingAtZero.count(e.voice) != 0)
            << "voice " << e.voice << " fades in during the set-up";
        attackAt0x40 |= e.tick == 0x40 && e.reg == 0x0D && e.value == 0x00;
    }
    for (int v = 0; v < VoiceCount; ++v) {
        ASSERT_EQ(panAtZero.count(v), 1u) << "voice " << v;
        EXPECT_EQ(panAtZero[v], pans[v]) << "voice " << v;
    }
    EXPECT_FALSE(loopingAtZero.empty());
    // A voice stopped by the card's reset reads 8-bit data; one given volume before the music
    // starts must read 16-bit data (its silent frame), or the bytes under it sound as an offset.
    for (const int v : raisedAtZero) {
        EXPECT_EQ(sixteenBitAtZero.count(v), 1u) << "voice " << v;
    }
    EXPECT_TRUE(attackAt0x40);
}

TEST(SongData, WritesOnlyTheCardFeaturesTheSongReliesOn) {
    const std::map<int, std::set<int>> allowed = {
        {0x00, {0x03, 0x04, 0x1C}},
        {0x06, {0x03, 0x04, 0x41, 0x81, 0x82, 0x85, 0xC4}},
        {0x07, {0x7F, 0x80}},
        {0x08, {0xE5, 0xE6, 0xE7, 0xF0, 0xFE}},
        {0x09, {0x7F00, 0xFFF0}},
        {0x0C, {0, 3, 4, 7, 10, 12, 15}},
        {0x0D, {0x00, 0x03, 0x40, 0x43}},
    };
    for (const Event& e : songEvents()) {
        SCOPED_TRACE(testing::Message() << "tick " << e.tick << " voice " << e.voice << " reg "
                                        << e.reg << " value " << e.value);
        const auto found = allowed.find(e.reg);
        if (found != allowed.end()) {
            EXPECT_EQ(found->second.count(e.value), 1u);
        }
        if (e.reg == 0x01) {
            // Pitches stay within two octaves of the samples' own rates; bit 0 is unused.
            EXPECT_EQ(e.value & 1, 0);
            EXPECT_GE(e.value, 0x100);
            EXPECT_LE(e.value, 0xA00);
        }
    }
}

// The sample (index into Samples) whose frames, guard included, hold a word address.
std::optional<std::size_t> sampleHolding(std::uint32_t word, bool mono) {
    const int bank = static_cast<int>(word >> 18);
    const int frame = static_cast<int>(word & 0x1FFFF);
    for (std::size_t i = 0; i < Samples.size(); ++i) {
        const instruments::SamplePlace p = instruments::placeOf(i);
        const bool isMono = Samples[i].channels == instruments::Channels::Mono;
        const bool inBank = isMono ? bank == 0 : bank == 1 || bank == 2;
        if (isMono == mono && inBank && frame >= p.firstFrame && frame <= p.lastFrame) {
            return i;
        }
    }
    return std::nullopt;
}

// After each tick's writes, every voice that plays points its start, end and current addresses
// into one sample that was written there, with the address halves' unused bits clear.
TEST(SongData, VoicesPointInsideTheSamplesOfTheirBank) {
    const std::vector<Event> events = songEvents();
    std::array<std::array<std::optional<std::uint16_t>, 0x0E>, VoiceCount> regs{};
    const std::array<int, 3> sizes = instruments::bankSizes();
    for (int b = 0; b < 3; ++b) {
        EXPECT_LE(sizes[static_cast<std::size_t>(b)], instruments::BankBytes);
    }
    auto wordOf = [&](int voice, int high) -> std::optional<std::uint32_t> {
        const auto& r = regs[static_cast<std::size_t>(voice)];
        if (!r[static_cast<std::size_t>(high)] || !r[static_cast<std::size_t>(high + 1)]) {
            return std::nullopt;
        }
        return (static_cast<std::uint32_t>(*r[static_cast<std::size_t>(high)]) << 7) |
               (*r[static_cast<std::size_t>(high + 1)] >> 9);
    };
    int checked = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        regs[static_cast<std::size_t>(e.voice)][static_cast<std::size_t>(e.reg)] = e.value;
        if (e.reg == 0x02 || e.reg == 0x04 || e.reg == 0x0A) {
            EXPECT_EQ(e.value & 0xE000, 0) << "tick " << e.tick;
        }
        if (e.reg == 0x03 || e.reg == 0x05 || e.reg == 0x0B) {
            EXPECT_EQ(e.value & 0x01FF, 0) << "tick " << e.tick << ": addresses are whole frames";
        }
        if (i + 1 < events.size() && events[i + 1].tick == e.tick) {
            continue;  // the two halves of an address may be written in either order
        }
        for (int v = 0; v < VoiceCount; ++v) {
            const std::optional<std::uint32_t> start = wordOf(v, 0x02);
            const std::optional<std::uint32_t> end = wordOf(v, 0x04);
            const std::optional<std::uint32_t> current = wordOf(v, 0x0A);
            if (!start || !end || !current) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "tick " << e.tick << " voice " << v);
            const bool mono = v < 4;
            const std::optional<std::size_t> sample = sampleHolding(*end, mono);
            ASSERT_TRUE(sample.has_value()) << "end " << *end;
            EXPECT_EQ(sampleHolding(*current, mono), sample) << "current " << *current;
            // A one-shot never looks at its loop start; a loop turns inside its own sample.
            const std::optional<std::size_t> loopSample = sampleHolding(*start, mono);
            EXPECT_TRUE(loopSample.has_value()) << "start " << *start;
            if (instruments::isLooped(Samples[*sample])) {
                EXPECT_EQ(loopSample, sample) << "start " << *start;
                EXPECT_LT(*start, *end);
            }
            if (!mono) {
                // Left channels in bank 1 for even voices, right channels in bank 2 for odd.
                EXPECT_EQ(static_cast<int>(*end >> 18), v >= 4 && v % 2 == 0 ? 1 : 2);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// Voices 4 to 11 play stereo samples as left/right pairs: the same writes, in the same ticks,
// but for the pan and for addresses one bank apart.
TEST(SongData, StereoPairsReceiveTwinWrites) {
    const std::vector<Event> events = songEvents();
    for (int left = 4; left <= 10; left += 2) {
        SCOPED_TRACE(testing::Message() << "voices " << left << "/" << left + 1);
        std::vector<Event> l;
        std::vector<Event> r;
        for (const Event& e : events) {
            if (e.voice == left) {
                l.push_back(e);
            } else if (e.voice == left + 1) {
                r.push_back(e);
            }
        }
        ASSERT_EQ(l.size(), r.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "tick " << l[i].tick << " reg " << l[i].reg);
            ASSERT_EQ(l[i].tick, r[i].tick);
            ASSERT_EQ(l[i].reg, r[i].reg);
            const bool addressHigh = l[i].reg == 0x02 || l[i].reg == 0x04 || l[i].reg == 0x0A;
            if (l[i].reg == 0x0C) {
                EXPECT_EQ(l[i].value, 0);
                EXPECT_EQ(r[i].value, 15);
            } else if (addressHigh) {
                EXPECT_EQ(r[i].value, l[i].value + (0x40000 >> 7));  // one 256 KB bank on
            } else {
                EXPECT_EQ(l[i].value, r[i].value);
            }
        }
    }
}

// What a voice's registers hold at a moment, and when each was last written.
struct VoiceState {
    std::array<std::optional<std::uint16_t>, 0x0E> value{};
    std::array<std::uint32_t, 0x0E> writtenAt{};
};

using CardState = std::array<VoiceState, VoiceCount>;

// Ticks a volume ramp takes over the full span of the song's limits at a given rate.
double rampTicks(int rate) {
    const int increment = rate & 0x3F;
    const int period = 1 << (3 * (rate >> 6));
    return (0xFE0 - 0x7F0) / static_cast<double>(increment) * period / SamplesPerTick;
}

// Whether a voice can still be heard at tick `now`: a one-shot until its sample has run out, a
// looping voice while its falling ramp runs, and for good once its last ramp went up.
bool isAudible(const VoiceState& s, std::uint32_t now) {
    const auto control = s.value[0x00];
    if (control && *control == 0x04 && s.value[0x0A] && s.value[0x0B]) {
        const std::uint32_t word =
            (static_cast<std::uint32_t>(*s.value[0x0A]) << 7) | (*s.value[0x0B] >> 9);
        const std::optional<std::size_t> sample = sampleHolding(word, true);
        if (!sample) {
            return true;
        }
        const instruments::SampleInfo& info = Samples[*sample];
        const double lengthTicks =
            instruments::frameCount(info) * (44100.0 / info.rateHz) / SamplesPerTick;
        return now - s.writtenAt[0x00] < lengthTicks + 1;
    }
    if (!control || *control != 0x1C) {
        return false;  // stopped on a silent frame, or never started
    }
    const auto volume = s.value[0x0D];
    if (!volume || (*volume & 0x03) != 0) {
        return false;
    }
    if (*volume == 0x00) {
        return true;
    }
    return now - s.writtenAt[0x0D] < rampTicks(s.value[0x06].value_or(0x03)) + 1;
}

CardState stateBefore(const std::vector<Event>& events, std::uint32_t tick, CardState state) {
    for (const Event& e : events) {
        if (e.tick >= tick) {
            break;
        }
        VoiceState& v = state[static_cast<std::size_t>(e.voice)];
        v.value[static_cast<std::size_t>(e.reg)] = e.value;
        v.writtenAt[static_cast<std::size_t>(e.reg)] = e.tick;
    }
    return state;
}

// The loop's end must leave every voice that can still be heard just as the intro leaves it
// at the loop point: the same sample, pitch, level, pan and envelope, at the same moment of
// its envelope. Otherwise the jump back clicks, or a note is cut or played twice.
TEST(SongData, LoopEndJoinsTheLoopStartLikeTheIntroDoes) {
    const std::vector<Event> events = songEvents();
    const CardState intro = stateBefore(events, SongLoopTick, CardState{});
    const CardState loopEnd = stateBefore(events, SongEndTick, CardState{});
    for (int v = 0; v < VoiceCount; ++v) {
        SCOPED_TRACE(testing::Message() << "voice " << v);
        const VoiceState& a = intro[static_cast<std::size_t>(v)];
        const VoiceState& b = loopEnd[static_cast<std::size_t>(v)];
        const bool audibleA = isAudible(a, SongLoopTick);
        const bool audibleB = isAudible(b, SongEndTick);
        ASSERT_EQ(audibleA, audibleB);
        if (!audibleA) {
            continue;
        }
        for (const int reg :
             {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, 0x0D}) {
            EXPECT_EQ(a.value[static_cast<std::size_t>(reg)],
                      b.value[static_cast<std::size_t>(reg)])
                << "register " << reg;
        }
        // A ramp or a one-shot still under way must be at the same point of its course.
        const bool settled = a.value[0x0D] == std::optional<std::uint16_t>(0x00) &&
                             SongLoopTick - a.writtenAt[0x0D] >= rampTicks(*a.value[0x06]) &&
                             SongEndTick - b.writtenAt[0x0D] >= rampTicks(*b.value[0x06]);
        if (a.value[0x00] == std::optional<std::uint16_t>(0x04)) {
            EXPECT_EQ(SongLoopTick - a.writtenAt[0x00], SongEndTick - b.writtenAt[0x00]);
        } else if (!settled) {
            EXPECT_EQ(SongLoopTick - a.writtenAt[0x0D], SongEndTick - b.writtenAt[0x0D]);
        }
    }
}

std::vector<std::uint8_t> readBank(int bank) {
    const std::string path =
        std::string(STARWAKE_BINARY_DIR) + "/bank" + std::to_string(bank) + ".gus";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int frameAt(const std::vector<std::uint8_t>& bank, int frame) {
    const auto at = static_cast<std::size_t>(frame) * 2;
    return static_cast<std::int16_t>(bank[at] | (bank[at + 1] << 8));
}

// The build's bank images fit their 256 KB areas, start with silence (where the card's reset
// leaves every voice), and end each one-shot on silence, where a finished voice rests and is
// still mixed: anything else would leave a constant offset or a click after every hit.
TEST(SampleBanks, FitAndRestOnSilence) {
    const std::array<int, 3> sizes = instruments::bankSizes();
    std::array<std::vector<std::uint8_t>, 3> banks;
    for (int b = 0; b < 3; ++b) {
        banks[static_cast<std::size_t>(b)] = readBank(b);
        ASSERT_EQ(static_cast<int>(banks[static_cast<std::size_t>(b)].size()),
                  sizes[static_cast<std::size_t>(b)])
            << "bank" << b << ".gus; build the banks target";
        for (int f = 0; f < instruments::GuardFrames; ++f) {
            EXPECT_EQ(frameAt(banks[static_cast<std::size_t>(b)], f), 0) << "bank " << b;
        }
    }
    for (std::size_t i = 0; i < Samples.size(); ++i) {
        const instruments::SamplePlace p = instruments::placeOf(i);
        SCOPED_TRACE(std::string(Samples[i].name));
        const std::vector<std::uint8_t>& bank = banks[static_cast<std::size_t>(p.bank)];
        int peak = 0;
        for (int f = p.firstFrame; f <= p.lastFrame; ++f) {
            peak = std::max(peak, std::abs(frameAt(bank, f)));
        }
        EXPECT_GT(peak, 16000) << "samples are made at full level";
        if (!instruments::isLooped(Samples[i])) {
            for (int f = p.lastFrame; f <= p.lastFrame + instruments::GuardFrames; ++f) {
                EXPECT_EQ(frameAt(bank, f), 0) << "frame " << f;
            }
        }
    }
}

}  // namespace
