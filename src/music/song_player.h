// The song player's state and its timer interrupt: timed register writes replayed from the
// song's event stream (song_format.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "music/song_format.h"

namespace music {

// Timer 1 runs the player from this count up to 256 in 80 us steps: one MusicTick is 18.8 ms.
constexpr std::uint8_t SongTimerCount = 0x15;
constexpr std::int64_t SongTickNs = (256 - SongTimerCount) * 80'000;
constexpr std::uint8_t NoVoice = 0x63;  // not a voice: the first event always selects

struct SongPlayer {
    std::span<const std::uint8_t> stream;  // the song's bytes; they live for the whole run
    std::uint32_t eventCount = 0;
    std::uint32_t loopIndex = 0;  // first event at or after SongLoopTick, found at start-up
    bool hasSong = false;

    std::uint32_t position = 0;  // the next event to write
    std::uint8_t lastVoice = NoVoice;
    // Written only by the interrupt; the main program reads it.
    std::atomic<std::uint32_t> musicTick{0};
    // 0 playing, 1 fade requested (the main program's one write), 2 ramps started, then one
    // more per interrupt (the interrupt's writes).
    std::atomic<std::uint8_t> fadeState{0};

    // The platform's routing of the card's interrupt line to the handler.
    bool isHandlerRouted = false;
    std::uint8_t handlerIrq = 0;  // the line the handler is on (IRQ 2 is line 9)
    std::uint32_t interrupts = 0;
    bool isInHandler = false;
};

[[nodiscard]] SongEvent songEvent(const SongPlayer& player, std::uint32_t index);

struct Music;
// The card's timer interrupt: acknowledge the timer, then one player step.
void runTimerInterrupt(Music& music);

}  // namespace music
