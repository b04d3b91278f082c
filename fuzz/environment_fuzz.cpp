// The ULTRASND reader over any environment block, then the card's detection and set-up with
// whatever it read: no read outside the block, and every setting either refused or usable.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "music/music.h"
#include "music/music_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const char> block(reinterpret_cast<const char*>(data), size);
    music::CardSettings settings;
    if (!music::readCardSettings(block, settings)) {
        return 0;
    }
    // Found means some string of the block starts with the name.
    if (std::string_view(block.data(), block.size()).find("ULTRASND") == std::string_view::npos) {
        std::abort();
    }
    music::testing::MusicPlatform platform;
    platform.isTracing = false;
    static const auto music = music::testing::newMusic();
    music->settings = settings;
    if (music::detectCard(*music, platform)) {
        music::lineOutputOff(*music, platform);
        music::initialiseCard(*music, platform);
        music::lineOutputOn(*music, platform);
    }
    if (platform.lockDepth != 0) {
        std::abort();
    }
    return 0;
}
