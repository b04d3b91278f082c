// The stored song played through the card with the banks the build synthesises, as a -once
// recording holds it: it must be heard, its loudest moments must stay inside the mix headroom,
// and its sections and accents must land on the scene's moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/music.h"
#include "music/music_platform.h"
#include "music/song_format.h"

namespace music {
namespace {

using testing::FakeFile;
using testing::MusicPlatform;

constexpr double RateHz = 44100;
// Frame k of the scene's pass starts this long after the song player does: the pass begins
// at tick 0x280 and a bar of 128 ticks lasts 100 frames.
constexpr double PassStartSeconds = 0x280 * 0.0188;
constexpr double FrameSeconds = 128 * 0.0188 / 100;
constexpr int PassFrames = 3900;

double frameSeconds(double frame) {
    return PassStartSeconds + frame * FrameSeconds;
}

// The frame of the pass at which a song tick falls.
double frameOfTick(int tick) {
    return (tick - 0x280) * 100.0 / 128;
}

double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

bool readBank(const std::string& name, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(std::string(STARWAKE_BINARY_DIR) + "/" + name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

// The card's output from the start of the song player, kept as the running sum of its energy
// over both channels in blocks of a third of a millisecond, so that the level of any stretch
// costs two look-ups.
constexpr std::size_t BlockFrames = 16;
struct Recording {
    std::vector<double> energy;  // energy[i]: the sum of squares of blocks 0 to i - 1
    int peak = 0;

    // Root mean square over [from, to) in seconds, as a share of full scale.
    double rms(double from, double to) const {
        const auto block = [&](double t) {
            return std::min(energy.size() - 1,
                            static_cast<std::size_t>(std::max(0.0, t * RateHz / BlockFrames)));
        };
        const std::size_t first = block(from);
        const std::size_t last = block(to);
        if (last <= first) {
            return 0;
        }
        const double frames = static_cast<double>((last - first) * BlockFrames);
        return std::sqrt((energy[last] - energy[first]) / (2 * frames)) / 32768;
    }
    double framesDb(double firstFrame, double endFrame) const {
        return decibels(rms(frameSeconds(firstFrame), frameSeconds(endFrame)));
    }
    // How far a 50 ms window stands over the 250 ms before it, at the best start within a
    // frame and a half of `frame`: an accent is heard at once, or it is no accent.
    double riseDb(double frame) const {
        double best = -100;
        for (double at = frame - 1.5; at <= frame + 1.5; at += 0.04) {
            const double t = frameSeconds(at);
            const double before = rms(t - 0.25, t);
            const double after = rms(t, t + 0.05);
            if (before > 0 && after > 0) {
                best = std::max(best, decibels(after / before));
            }
        }
        return best;
    }
};

// The first pass and a little beyond, of the voices in `voices` alone (all when empty): the
// others get no writes, so they stay silent as the card's set-up leaves them.
std::optional<Recording> recordFirstPass(const std::set<int>& voices) {
    MusicPlatform platform;
    platform.isTracing = false;
    const char* names[3] = {"bank0.gus", "bank1.gus", "bank2.gus"};
    for (const char* name : names) {
        FakeFile file;
        if (!readBank(name, file.bytes)) {
            return std::nullopt;
        }
        platform.files[name] = file;
    }
    auto music = testing::readyMusic(platform);
    if (!music) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> staging(StagingBytes);
    for (std::uint32_t bank = 0; bank < 3; ++bank) {
        if (!loadSampleBank(*music, platform, names[bank], bank * 0x40000, staging)) {
            return std::nullopt;
        }
    }
    const std::span<const std::uint8_t> stored = data::embeddedFile("song.bin");
    std::vector<SongEvent> kept;
    for (std::uint32_t i = 0; i < (stored.size() - SongEndFieldBytes) / SongEventBytes; ++i) {
        const SongEvent event = readSongEvent(stored, i);
        if (voices.empty() || voices.count(event.voice) != 0) {
            kept.push_back(event);
        }
    }
    const std::vector<std::uint8_t> stream = encodeSong(kept);
    if (!setSong(*music, stream)) {
        return std::nullopt;
    }
    startSongPlayer(*music, platform);

    Recording recording;
    const auto blocks =
        static_cast<std::size_t>(frameSeconds(PassFrames + 20) * RateHz / BlockFrames);
    recording.energy.reserve(blocks + 1);
    recording.energy.push_back(0);
    constexpr std::size_t PieceBlocks = 256;
    std::vector<std::int16_t> piece(2 * BlockFrames * PieceBlocks);
    for (std::size_t done = 0; done < blocks; done += PieceBlocks) {
        audioSource(*music).renderAudio(piece);
        for (std::size_t b = 0; b < PieceBlocks && done + b < blocks; ++b) {
            double sum = 0;
            for (std::size_t i = 2 * BlockFrames * b; i < 2 * BlockFrames * (b + 1); ++i) {
                recording.peak = std::max(recording.peak, std::abs(int{piece[i]}));
                sum += double(piece[i]) * piece[i];
            }
            recording.energy.push_back(recording.energy.back() + sum);
        }
    }
    stopSongPlayer(*music, platform);
    return recording;
}

// The voices of the parts heard on their own.
const std::set<int> AllVoices = {};
const std::set<int> DrumVoices = {1, 2, 3};
const std::set<int> LeadVoices = {8, 9};
const std::set<int> ArpeggioVoices = {12, 13};

// One recording of each kind for the whole suite: each takes a pass of the card's mixer.
class StoredSong : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (data::embeddedFile("song.bin").empty()) {
            return;
        }
        for (const std::set<int>* voices :
             {&AllVoices, &DrumVoices, &LeadVoices, &ArpeggioVoices}) {
            std::optional<Recording> recording = recordFirstPass(*voices);
            if (!recording) {
                recordings_.clear();
                return;
            }
            recordings_.push_back(std::make_unique<Recording>(std::move(*recording)));
        }
    }
    static void TearDownTestSuite() { recordings_.clear(); }
    void SetUp() override {
        if (recordings_.empty()) {
            GTEST_SKIP() << "no song.bin, or the sample banks have not been built";
        }
    }
    static const Recording& mix() { return *recordings_[0]; }
    static const Recording& drums() { return *recordings_[1]; }
    static const Recording& lead() { return *recordings_[2]; }
    static const Recording& arpeggio() { return *recordings_[3]; }

private:
    static std::vector<std::unique_ptr<Recording>> recordings_;
};

std::vector<std::unique_ptr<Recording>> StoredSong::recordings_;

TEST_F(StoredSong, FirstPassIsHeardAndNeverClips) {
    EXPECT_LT(mix().peak, 32767);
    EXPECT_GT(mix().framesDb(0, PassFrames), -40);
}

// The downbeats of the sections and the accents on the scene's moments: the theme, the
// ship's closest pass, the breakdown, the second ship's arrival, its close pass, climax II,
// the pass and camera whip of its bar 36, and the return.
TEST_F(StoredSong, SectionsAndAccentsStandOutOnTheirFrames) {
    struct Moment {
        const char* what;
        double frame;
    };
    const Moment moments[] = {
        {"theme", 300},       {"closest pass", 750}, {"breakdown", 1500}, {"climax", 1900},
        {"close pass", 2400}, {"climax II", 2700},   {"whip", 3166},      {"return", 3500},
    };
    for (const Moment& m : moments) {
        const double rise = mix().riseDb(m.frame);
        std::printf("%-12s frame %4.0f: %+5.1f dB over the 250 ms before\n", m.what, m.frame, rise);
        EXPECT_GE(rise, 3.0) << m.what << " at frame " << m.frame;
    }
}

// The song's shape over the pass: the theme's energy holds while the first ship dives past the
// planet, the breakdown waits for the calm from frame 1500 and lies well under the climax, and
// the climax is at full strength from its first bar, when the second ship arrives.
TEST_F(StoredSong, SectionLevelsFollowTheScene) {
    const double theme = mix().framesDb(300, 1100);
    const double themeEnd = mix().framesDb(1100, 1500);
    const double breakdown = mix().framesDb(1500, 1900);
    const double climax = mix().framesDb(1900, 2700);
    const double climaxTwo = mix().framesDb(2700, 3500);
    const double ret = mix().framesDb(3500, PassFrames);
    double loudestBar = -100;
    for (int bar = 0; bar < 8; ++bar) {
        loudestBar = std::max(loudestBar, mix().framesDb(1900 + 100 * bar, 2000 + 100 * bar));
    }
    const double climaxStart = mix().framesDb(1900, 2100);
    std::printf(
        "opening %.1f, theme %.1f, bars 16-19 %.1f, breakdown %.1f, climax %.1f (first two bars "
        "%.1f, loudest bar %.1f), climax II %.1f, return %.1f dB\n",
        mix().framesDb(0, 300), theme, themeEnd, breakdown, climax, climaxStart, loudestBar,
        climaxTwo, ret);
    EXPECT_NEAR(themeEnd, theme, 3.0);
    EXPECT_LE(breakdown, climax - 6.0);
    EXPECT_GE(climaxStart, loudestBar - 2.0);
}

// In the climax the lead carries the tune over the arpeggio, and the backbeat cuts through at
// least as hard as the theme's snare.
TEST_F(StoredSong, ClimaxLetsTheLeadAndTheBackbeatThrough) {
    // Bars 26 to 31, where both play.
    const double leadDb = lead().framesDb(2100, 2700);
    const double arpeggioDb = arpeggio().framesDb(2100, 2700);
    // A hit's level: its first 50 ms, from the tick it is due on.
    const auto backbeatDb = [](std::initializer_list<int> bars) {
        double sum = 0;
        int hits = 0;
        for (const int bar : bars) {
            for (const int beat : {1, 3}) {
                const double t = frameSeconds(frameOfTick(bar * 128 + beat * 32));
                sum += decibels(drums().rms(t, t + 0.05));
                ++hits;
            }
        }
        return sum / hits;
    };
    // The theme's bars without a fill, whose toms take the snare's voice on beat 4.
    const double themeSnare = backbeatDb({8, 9, 10, 12, 13, 14});
    // Bar 31 leaves its beat 4 open for climax II's downbeat.
    const double climaxBackbeat = backbeatDb({26, 27, 28, 29, 30});
    std::printf(
        "bars 26-31: lead %.1f dB, arpeggio %.1f dB; backbeat %.1f dB, theme's snare "
        "%.1f dB\n",
        leadDb, arpeggioDb, climaxBackbeat, themeSnare);
    EXPECT_GE(leadDb, arpeggioDb + 2.0);
    EXPECT_GE(climaxBackbeat, themeSnare);
}

}  // namespace
}  // namespace music
