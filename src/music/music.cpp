// The music's small public operations: the audio source, card presence, and the two values the
// player shares with the main program.
#include "music/music.h"

namespace music {

platform::AudioSource& audioSource(Music& music) {
    return music.output;
}

void setCardPresent(Music& music, bool present) {
    music.card.present = present;
}

std::uint32_t musicTick(const Music& music) {
    return music.player.musicTick.load(std::memory_order_acquire);
}

std::uint8_t fadeState(const Music& music) {
    return music.player.fadeState.load(std::memory_order_acquire);
}

// Only the main program moves FadeState off 0, and only the interrupt moves it on from 1.
void requestFade(Music& music) {
    if (music.player.fadeState.load(std::memory_order_acquire) == 0) {
        music.player.fadeState.store(1, std::memory_order_release);
    }
}

}  // namespace music
