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
using testing::MusicPlatform;

bool readBank(const std::string& name, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(std::string(STARWAKE_BINARY_DIR) + "/" + name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

TEST(StoredSong, FirstPassIsHeardAndNeverClips) {
    if (data::embeddedFile("song.bin").empty()) {
        GTEST_SKIP() << "no song.bin";
    }
    MusicPlatform platform;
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

    std::vector<std::int16_t> audio(2 * 4410);
    int peak = 0;
    double energy = 0;
    long samples = 0;
    while (musicTick(*music) < SongEndTick - 1) {
        audioSource(*music).renderAudio(audio);
        for (const std::int16_t sample : audio) {
            peak = std::max(peak, std::abs(int{sample}));
            energy += double(sample) * sample;
        }
        samples += static_cast<long>(audio.size());
    }
    const double rms = std::sqrt(energy / static_cast<double>(samples));
    EXPECT_LT(peak, 32767);
    EXPECT_GT(rms, 32767 * 0.01);  // louder than -40 dB
}

}  // namespace
}  // namespace music
