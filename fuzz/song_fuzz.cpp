// The song player over any event stream (any tick order, voice and register), through the
// loop jump and a fade: the tick count stays in its range, the fade only counts up,
// and no event reaches the card's global registers (reset, timer), so the timer keeps running.
#include <algorithm>
#include <cstdlib>

#include "music/music.h"
#include "music/music_platform.h"

namespace {

constexpr int Interrupts = static_cast<int>(music::SongEndTick) + 0x100;  // past the loop jump
constexpr std::size_t MixedFrames = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) {
        return 0;
    }
    const int fadeAt = (data[0] | data[1] << 8) % Interrupts;
    // The rest, cut to whole events plus the end tick, is the stream.
    std::size_t length = size - 2;
    length -= (length - 4) % 8;
    const std::vector<std::uint8_t> stream(data + 2, data + 2 + length);

    music::testing::MusicPlatform platform;
    platform.isTracing = (data[0] & 7) == 0;  // tracing is slow: now and then
    const auto music = music::testing::readyMusic(platform);
    if (!music || !music::setSong(*music, stream)) {
        std::abort();
    }
    music::startSongPlayer(*music, platform);
    std::uint8_t lastFade = 0;
    for (int i = 0; i < Interrupts; ++i) {
        if (i == fadeAt) {
            music::requestFade(*music);
        }
        music::runTimerInterrupt(*music);
        const std::uint32_t tick = music::musicTick(*music);
        const std::uint8_t fade = music::fadeState(*music);
        if (tick == 0 || tick >= music::SongEndTick || fade < lastFade ||
            music->player.position > music->player.eventCount) {
            std::abort();
        }
        lastFade = fade;
        platform.trace.clear();
    }
    std::vector<std::int16_t> sound(2 * MixedFrames);
    music::audioSource(*music).renderAudio(sound);
    if (music->card.reset != 0x07 || !music->card.timer1Running) {
        std::abort();
    }
    music::stopSongPlayer(*music, platform);
    music::initialiseCard(*music, platform);
    return 0;
}
