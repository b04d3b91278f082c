// The bank loader over any file, at any card address, with any staging size and a failing
// read anywhere: card memory outside the bank's bytes stays as it was, the file is always
// closed, and the answer is failure exactly when a read failed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music/music.h"
#include "music/music_platform.h"

namespace {

constexpr std::uint8_t Untouched = 0x5A;
// Bank areas, and addresses near the end of card memory so that short files run past it.
constexpr std::uint32_t Addresses[] = {0x00000, 0x40000, 0x80000, 0xC0000, 0xFFF00, 0xFFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint32_t address = Addresses[data[0] % std::size(Addresses)] + (data[0] >> 3);
    const std::size_t stagingBytes = 1 + data[1] * 57u;  // 1 to 14536, past the loader's 14,400
    const int failingRead = data[2] % 8;                 // 0: no read fails
    music::testing::MusicPlatform platform;
    platform.isTracing = false;
    platform.files["bank0.gus"] = {{data + 3, data + size}, failingRead};

    static const auto music = [] {
        auto made = music::testing::newMusic();
        made->card.memory.fill(Untouched);
        return made;
    }();
    std::vector<std::uint8_t> staging(stagingBytes);
    const bool loaded = music::loadSampleBank(*music, platform, "bank0.gus", address, staging);

    const std::size_t reads = platform.readSizes.size();
    const bool readFailed = failingRead != 0 && reads >= static_cast<std::size_t>(failingRead);
    if (loaded == readFailed || platform.openFiles != 0 || platform.lockDepth != 0) {
        std::abort();
    }
    // Compared against a copy of the untouched memory with memcmp, which keeps the fuzzer fast.
    static const std::vector<std::uint8_t> untouched(music::CardMemoryBytes, Untouched);
    auto& memory = music->card.memory;
    const std::size_t first = std::min<std::size_t>(address, memory.size());
    const std::size_t last =
        std::min<std::size_t>(std::size_t{address} + (size - 3), memory.size());
    if (std::memcmp(memory.data(), untouched.data(), first) != 0 ||
        std::memcmp(memory.data() + last, untouched.data(), memory.size() - last) != 0) {
        std::abort();
    }
    std::memset(memory.data() + first, Untouched, last - first);  // ready for the next input
    return 0;
}
