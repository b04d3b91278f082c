// The host's taps on the card's output: stems that add up to the mix, voices left out without
// the card noticing, and the voice table against the registers the song wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/music.h"
#include "music/music_platform.h"
#include "music/voice_table.h"

namespace music {
namespace {

using testing::FakeFile;
using testing::MusicPlatform;

constexpr std::size_t ChunkFrames = 4410;  // 0.1 s
constexpr int SongVoices = MinActiveVoices;

// The built-in song playing on a card with the banks the build made; null when they are missing.
std::unique_ptr<Music> playingSong(MusicPlatform& platform) {
    const char* names[3] = {"bank0.gus", "bank1.gus", "bank2.gus"};
    for (const char* name : names) {
        std::ifstream in(std::string(STARWAKE_BINARY_DIR) + "/" + name, std::ios::binary);
        FakeFile file;
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (file.bytes.empty()) {
            return nullptr;
        }
        platform.files[name] = file;
    }
    auto music = testing::readyMusic(platform);
    if (!music) {
        return nullptr;
    }
    std::vector<std::uint8_t> staging(StagingBytes);
    for (std::uint32_t bank = 0; bank < 3; ++bank) {
        if (!loadSampleBank(*music, platform, names[bank], bank * 0x40000, staging)) {
            return nullptr;
        }
    }
    startSongPlayer(*music, platform);
    return music;
}

struct Listener {
    MusicPlatform platform;
    std::unique_ptr<Music> music;
    std::vector<std::int16_t> out = std::vector<std::int16_t>(2 * ChunkFrames);
    std::vector<std::vector<std::int16_t>> stems;
    VoiceTaps taps;

    bool start() {
        platform.isTracing = true;
        music = playingSong(platform);
        return music != nullptr;
    }
    void keepStems() {
        stems.assign(SongVoices, std::vector<std::int16_t>(2 * ChunkFrames));
        for (int voice = 0; voice < SongVoices; ++voice) {
            taps.stems[static_cast<std::size_t>(voice)] =
                stems[static_cast<std::size_t>(voice)].data();
        }
    }
    void play() { music->output.renderAudio(out, taps); }
};

#define START_OR_SKIP(listener)                                          \
    if (data::embeddedFile("song.bin").empty() || !(listener).start()) { \
        GTEST_SKIP() << "the song or the banks have not been built";     \
    }

// Twenty seconds of the song: the intro's voices and the theme's. Where the mix does not
// saturate, the stems' sum is the mix but for each stem's own rounding down (at most one step
// a voice); the plain output is the tapped one.
TEST(VoiceTaps, StemsAddUpToTheMix) {
    Listener plain;
    Listener tapped;
    START_OR_SKIP(plain);
    START_OR_SKIP(tapped);
    tapped.keepStems();
    long compared = 0;
    long clipped = 0;
    int largest = 0;
    std::vector<bool> heard(SongVoices, false);
    for (int chunk = 0; chunk < 200; ++chunk) {
        plain.music->output.renderAudio(plain.out);
        tapped.play();
        ASSERT_EQ(plain.out, tapped.out) << "chunk " << chunk;
        for (std::size_t sample = 0; sample < tapped.out.size(); ++sample) {
            int sum = 0;
            for (int voice = 0; voice < SongVoices; ++voice) {
                const int share = tapped.stems[static_cast<std::size_t>(voice)][sample];
                sum += share;
                heard[static_cast<std::size_t>(voice)] =
                    heard[static_cast<std::size_t>(voice)] || share != 0;
            }
            const int mix = tapped.out[sample];
            if (mix == 32767 || mix == -32768) {
                ++clipped;
                continue;
            }
            ++compared;
            const int difference = mix - sum;
            largest = std::max(largest, std::abs(difference));
            ASSERT_GE(difference, 0) << "sample " << sample << " of chunk " << chunk;
            ASSERT_LT(difference, SongVoices) << "sample " << sample << " of chunk " << chunk;
        }
    }
    RecordProperty("clipped", static_cast<int>(clipped));
    RecordProperty("largest_difference", largest);
    EXPECT_GT(compared, 0);
    EXPECT_GT(std::count(heard.begin(), heard.end(), true), 4) << "the song plays several voices";
}

// A voice left out is silent in the output and nowhere else: the card's registers, its timer and
// the interrupt's trace lines are those of the plain run, and the output is the other stems'.
TEST(VoiceTaps, LeavingAVoiceOutChangesOnlyWhatIsHeard) {
    Listener plain;
    Listener muted;
    START_OR_SKIP(plain);
    START_OR_SKIP(muted);
    plain.keepStems();
    bool isDifferent = false;
    for (int chunk = 0; chunk < 200; ++chunk) {
        // The voice the song uses most in this stretch: 0, the bass.
        muted.taps.mutedVoices = 1u << 0;
        plain.play();
        muted.play();
        for (std::size_t sample = 0; sample < plain.out.size(); ++sample) {
            const int mix = plain.out[sample];
            if (mix == 32767 || mix == -32768) {
                continue;
            }
            const int expected = mix - plain.stems[0][sample];
            ASSERT_LE(std::abs(muted.out[sample] - expected), SongVoices) << "sample " << sample;
            isDifferent = isDifferent || muted.out[sample] != mix;
        }
    }
    EXPECT_TRUE(isDifferent) << "voice 0 is heard in the plain run";
    const Card& a = plain.music->card;
    const Card& b = muted.music->card;
    for (int voice = 0; voice < VoiceRegisterSets; ++voice) {
        SCOPED_TRACE(voice);
        EXPECT_EQ(voiceTableLine(0, 0, describeVoice(a, voice)),
                  voiceTableLine(0, 0, describeVoice(b, voice)));
        EXPECT_EQ(a.voices[static_cast<std::size_t>(voice)].rampUpdates,
                  b.voices[static_cast<std::size_t>(voice)].rampUpdates);
    }
    EXPECT_EQ(a.timer1Remaining, b.timer1Remaining);
    EXPECT_EQ(musicTick(*plain.music), musicTick(*muted.music));
    EXPECT_EQ(plain.platform.trace, muted.platform.trace);
}

// Replays a trace line's register writes (V, R, B and W tokens) onto `card`.
void replayTraceLine(Card& card, const std::string& line) {
    constexpr std::uint16_t Base = 0x220;
    std::size_t at = 0;
    while ((at = line.find(' ', at)) != std::string::npos) {
        ++at;
        if (at >= line.size()) {
            break;
        }
        const char token = line[at];
        if (std::string_view("VRBW").find(token) == std::string_view::npos) {
            continue;  // the header's numbers and the pause
        }
        const auto value = static_cast<std::uint16_t>(std::stoul(line.substr(at + 1), nullptr, 16));
        switch (token) {
            case 'V':
                writePort8(card, Base + port::VoiceSelect, static_cast<std::uint8_t>(value));
                break;
            case 'R':
                writePort8(card, Base + port::RegisterSelect, static_cast<std::uint8_t>(value));
                break;
            case 'B':
                writePort8(card, Base + port::DataHigh, static_cast<std::uint8_t>(value));
                break;
            case 'W':
                writePort16(card, Base + port::DataLow, value);
                break;
            default:
                break;
        }
    }
}

// Each second, the table's written fields (rate, pan, loop bounds and mode) equal those of a card
// rebuilt from the set-up's registers and the trace's writes since.
TEST(VoiceTable, ReadsWhatTheTraceWrote) {
    Listener live;
    START_OR_SKIP(live);
    auto rebuilt = std::make_unique<Card>(live.music->card);
    live.platform.trace.clear();
    std::size_t replayed = 0;
    int voicesPlaying = 0;
    for (int second = 1; second <= 20; ++second) {
        for (int chunk = 0; chunk < 10; ++chunk) {
            live.play();
        }
        for (; replayed < live.platform.trace.size(); ++replayed) {
            replayTraceLine(*rebuilt, live.platform.trace[replayed]);
        }
        SCOPED_TRACE(::testing::Message()
                     << "second " << second << ", tick " << musicTick(*live.music));
        for (int voice = 0; voice < SongVoices; ++voice) {
            SCOPED_TRACE(voice);
            const VoiceRow seen = describeVoice(live.music->card, voice);
            const VoiceRow written = describeVoice(*rebuilt, voice);
            EXPECT_EQ(seen.frequency, written.frequency);
            EXPECT_DOUBLE_EQ(seen.rateHz, written.rateHz);
            EXPECT_EQ(seen.pan, written.pan);
            EXPECT_EQ(seen.start, written.start);
            EXPECT_EQ(seen.end, written.end);
            EXPECT_EQ(seen.loop, written.loop);
            EXPECT_EQ(seen.is16Bit, written.is16Bit);
            voicesPlaying += seen.isPlaying ? 1 : 0;
        }
    }
    EXPECT_GT(replayed, 100u);
    EXPECT_GT(voicesPlaying, 0);
}

TEST(VoiceTable, SaysWhatTheRegistersMean) {
    Card card;
    Voice& voice = card.voices[3];
    voice.control = bits::Loop | bits::Bidirectional | bits::Data16;
    voice.volumeControl = bits::Stopped;
    voice.frequency = 0x0400;  // one sample a frame
    voice.volume = 4095 << 4;
    voice.pan = 15;
    voice.start = 0x100 << 9;
    voice.end = 0x200 << 9;
    voice.position = (0x180 << 9) | 0x1FF;
    const VoiceRow row = describeVoice(card, 3);
    EXPECT_TRUE(row.isPlaying);
    EXPECT_FALSE(row.isRamping);
    EXPECT_DOUBLE_EQ(row.rateHz, 44100.0);
    EXPECT_DOUBLE_EQ(row.cents, 0.0);
    EXPECT_NEAR(row.levelDb, 0.0, 1e-9);
    EXPECT_EQ(row.loop, VoiceLoop::Bidirectional);
    EXPECT_EQ(row.position, 0x180u);
    EXPECT_EQ(voiceTableLine(7, 640, row),
              "7,640,3,1,0,0x0400,44100.0,4095,0.00,15,bidirectional,0,16,0x00100,0x00200,0x00180");
    voice.volume = 0x0FF << 4;
    voice.frequency = 0x0200;
    EXPECT_EQ(voiceTableLine(7, 640, describeVoice(card, 3)),
              "7,640,3,1,0,0x0200,22050.0,255,-inf,15,bidirectional,0,16,0x00100,0x00200,0x00180");
    EXPECT_NEAR(describeVoice(card, 3).cents, -1200.0, 1e-9);
}

}  // namespace
}  // namespace music
