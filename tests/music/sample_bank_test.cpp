// Loading bank files into card memory through the 14,400-byte staging buffer.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "music/music.h"
#include "music/music_platform.h"

namespace music {
namespace {

using testing::FakeFile;
using testing::MusicPlatform;

// Byte i is i * 7 + seed + i / 251, cut to eight bits. The last term keeps the data from repeating
// every 256 bytes: with seed 3, byte 0 is 3 and byte 256 is 4, so a chunk copied to the wrong
// place or twice shows up in a comparison.
std::vector<std::uint8_t> patterned(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<std::uint8_t>(index * 7 + seed + index / 251);
    }
    return bytes;
}

struct Staging {
    std::array<std::uint8_t, 14400> bytes{};
};

// The loader stops on a read that returns 0, not on a short one, so the count is the full and
// partial chunks plus one: 0x2C188 is 180,616 bytes, which takes 13 reads with data and a 14th
// that finds the end.
struct ChunkCase {
    std::size_t fileBytes;
    std::size_t reads;
};

TEST(LoadSampleBank, CopiesTheFileByteForByteInReadsOf14400) {
    const ChunkCase cases[] = {{0, 1}, {1, 2}, {14400, 2}, {14401, 3}, {0x2C188, 14}};
    for (const ChunkCase& test : cases) {
        SCOPED_TRACE(test.fileBytes);
        MusicPlatform platform;
        auto music = testing::readyMusic(platform);
        ASSERT_TRUE(music);
        // A non-zero fill makes stray writes visible on both sides of the bank, even where they
        // would write zeros.
        music->card.memory.fill(0xEE);
        const auto file = patterned(test.fileBytes, 3);
        platform.files["bank1.gus"] = FakeFile{file, 0};
        Staging staging;
        ASSERT_TRUE(loadSampleBank(*music, platform, "bank1.gus", 0x40000, staging.bytes));

        // Every read asks for the whole buffer, including the last ones, where less remains.
        EXPECT_EQ(platform.readSizes, std::vector<std::size_t>(test.reads, 14400));
        EXPECT_EQ(platform.openFiles, 0);
        const auto* loaded = music->card.memory.data() + 0x40000;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), loaded));
        EXPECT_EQ(loaded[test.fileBytes], 0xEE);
        EXPECT_EQ(music->card.memory[0x3FFFF], 0xEE);
        ASSERT_EQ(platform.trace.size(), 1u);
        EXPECT_EQ(platform.trace[0], "main load bank1.gus 0x40000 " + std::to_string(file.size()));
    }
}

TEST(LoadSampleBank, FailsWhenTheFileIsMissing) {
    MusicPlatform platform;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    Staging staging;
    EXPECT_FALSE(loadSampleBank(*music, platform, "bank0.gus", 0, staging.bytes));
    EXPECT_TRUE(platform.readSizes.empty());
    EXPECT_TRUE(platform.trace.empty());
}

TEST(LoadSampleBank, FailsOnAReadErrorKeepingWhatWasCopiedAndClosingTheFile) {
    MusicPlatform platform;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    const auto file = patterned(20000, 9);
    // The first read delivers 14,400 bytes and the second fails with 5,600 still to come.
    platform.files["bank2.gus"] = FakeFile{file, 2};
    Staging staging;
    EXPECT_FALSE(loadSampleBank(*music, platform, "bank2.gus", 0x80000, staging.bytes));
    EXPECT_EQ(platform.openFiles, 0);
    EXPECT_TRUE(
        std::equal(file.begin(), file.begin() + 14400, music->card.memory.begin() + 0x80000));
    EXPECT_EQ(music->card.memory[0x80000 + 14400], 0);
}

TEST(LoadSampleBank, StopsAtTheEndOfCardMemoryInsteadOfWrapping) {
    MusicPlatform platform;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    // From 0xF0000 only 0x10000 bytes fit, so the last 100 have no room. Wrapped round, they would
    // land at addresses 0 to 99, starting with the value 10.
    const auto file = patterned(0x10000 + 100, 5);
    platform.files["bank2.gus"] = FakeFile{file, 0};
    Staging staging;
    EXPECT_TRUE(loadSampleBank(*music, platform, "bank2.gus", 0xF0000, staging.bytes));
    EXPECT_TRUE(
        std::equal(file.begin(), file.begin() + 0x10000, music->card.memory.begin() + 0xF0000));
    for (int address = 0; address < 200; ++address) {
        ASSERT_EQ(music->card.memory[address], 0) << address;  // bank 0 untouched
    }
    EXPECT_EQ(platform.openFiles, 0);
    // The trace gives the bytes copied, not the file's 65,636.
    EXPECT_EQ(platform.trace.back(), "main load bank2.gus 0xf0000 65536");
}

TEST(LoadSampleBank, ALongBankRunsIntoTheNextAreaWhichTheNextBankOverwrites) {
    MusicPlatform platform;
    auto music = testing::readyMusic(platform);
    ASSERT_TRUE(music);
    // Ten bytes spill over into 0x40000 to 0x40009. The load order matters: the second bank then
    // replaces the first four.
    const auto first = patterned(0x40000 + 10, 1);
    const auto second = patterned(4, 2);
    platform.files["bank0.gus"] = FakeFile{first, 0};
    platform.files["bank1.gus"] = FakeFile{second, 0};
    Staging staging;
    ASSERT_TRUE(loadSampleBank(*music, platform, "bank0.gus", 0, staging.bytes));
    ASSERT_TRUE(loadSampleBank(*music, platform, "bank1.gus", 0x40000, staging.bytes));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), music->card.memory.begin() + 0x40000));
    // The six spilled bytes beyond the short second bank stay, since loading clears nothing after
    // its data.
    EXPECT_EQ(music->card.memory[0x40004], first[0x40004]);
    EXPECT_EQ(music->card.memory[0x40009], first[0x40009]);
}

}  // namespace
}  // namespace music
