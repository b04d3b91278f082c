// The stored song played through the card with the banks the build synthesises: it must be
// heard, and its loudest moments must stay inside the mix headroom.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/music.h"
#include "music/music_platform.h"

namespace music {
namespace {

using testing::FakeFile;
using testing::FakePlatform;

bool readBank(const std::string& name, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(std::string(STARWAKE_BINARY_DIR) + "/" + name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

TEST(StoredSong, FirstPassIsHeardAndNeverClips) {
    if (data::embeddedFile("song.bin").empty()) {
        GTEST_SKIP() << "no song.bin";
    }
    FakePlatform platform;
    platform.isTracing = false;
    const char* names[3] = {"bank0.gus", "bank1.gus", "bank2.gus"};
    for (const char* name : names) {
        FakeFile file;
        if (!readBank(name, file.bytes)) {
            GTEST_SKIP() << name << " has not been built";
        }
        platform.files[name] = file;
    }
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    std::vector<std::uint8_t> staging(14400);
    for (std::uint32_t bank = 0; bank < 3; ++bank) {
        ASSERT_TRUE(loadSampleBank(*music, platform, names[bank], bank * 0x40000, staging));
    }
    startSongPlayer(*music, platform);

    // The tick climbs through the pass and is set back to SongLoopTick at its end. It is read
    // once per chunk of 0.1 s, so the pass ends where the tick goes down, not at any one value.
    std::vector<std::int16_t> audio(2 * 4410);
    constexpr long TwoPasses = 2L * 44100 * 2 * 106;
    int peak = 0;
    double energy = 0;
    long samples = 0;
    for (std::uint32_t last = 0, tick = 0; (tick = musicTick(*music)) >= last; last = tick) {
        ASSERT_LT(samples, TwoPasses) << "the song never went back to its loop, tick " << tick;
        audioSource(*music).renderAudio(audio);
        for (const std::int16_t sample : audio) {
            peak = std::max(peak, std::abs(int{sample}));
            energy += double(sample) * sample;
        }
        samples += static_cast<long>(audio.size());
    }
    EXPECT_GT(samples, 2L * 44100 * 100) << "the first pass lasts about 106 s";
    const double rms = std::sqrt(energy / static_cast<double>(samples));
    EXPECT_LT(peak, 32767);
    EXPECT_GT(rms, 32767 * 0.01);  // louder than -40 dB
}

}  // namespace
}  // namespace music
