// The song player: the timer interrupt's handler, the player step with its loop jump, and the
// fade-out.
#include <array>
#include <cassert>

#include "music/card_bus.h"
#include "music/music.h"

namespace music {
namespace {

enum class Width : std::uint8_t { Byte, Word };

// How each GF1 register's value goes to the card: a byte through data-high or a word through
// data-low. Registers from 0x10 on have no entry: they are the GF1's global registers (reset,
// timer, DMA), so a song that named one could stop the timer and with it the tick count that
// the title holds wait for. The player passes such an event over without touching the card.
constexpr std::array<Width, 16> RegisterWidthTable = {
    Width::Byte, Width::Word, Width::Word, Width::Word, Width::Word, Width::Word,
    Width::Byte, Width::Byte, Width::Byte, Width::Word, Width::Word, Width::Word,
    Width::Byte, Width::Byte, Width::Word, Width::Word};

constexpr int FadedVoices = 14;
constexpr std::uint8_t FadeRampRate = 0x81;  // increment 1 every 8th frame
constexpr std::uint8_t RampStopped = 0x03;
constexpr std::uint8_t RampDown = 0x40;

// The tick count an interrupt counts to: one more, or the loop point in place of SongEndTick.
struct TickStep {
    std::uint32_t tick = 0;
    bool isLoopJump = false;
};

TickStep nextTick(std::uint32_t tick) {
    const std::uint32_t next = tick + 1;
    return next >= SongEndTick ? TickStep{SongLoopTick, true} : TickStep{next, false};
}

// Ramps every voice down towards its ramp-start limit. The player's last voice is left alone,
// so the voice-select skipping would be wrong afterwards; no event is written after a fade.
void startFadeRamps(Card& card, TraceLine& trace) {
    for (int voice = 0; voice < FadedVoices; ++voice) {
        selectVoice(card, trace, static_cast<std::uint8_t>(voice));
        writeRegister8(card, trace, reg::RampRate, FadeRampRate);
        writeRegister8(card, trace, reg::VolumeControl, RampStopped);
        gf1Pause(trace);
        writeDataHigh(card, trace, RampDown);
    }
}

void playerStep(Music& music, TickStep step) {
    SongPlayer& player = music.player;
    Card& card = music.card;
    TraceLine& trace = music.irqTrace;
    const std::uint32_t tick = step.tick;
    if (step.isLoopJump) {
        player.position = player.loopIndex;
    }
    player.musicTick.store(tick, std::memory_order_release);

    // The position stops on the first event not yet due; past the last event lies the end
    // tick, which no tick count reaches.
    while (player.position < player.eventCount) {
        const SongEvent event = songEvent(player, player.position);
        if (static_cast<std::int32_t>(tick) < static_cast<std::int32_t>(event.tick)) {
            return;
        }
        const std::uint8_t fade = player.fadeState.load(std::memory_order_acquire);
        if (fade >= 1) {
            // FadeState stops at 0xFF: wrapping to 0 would let the song play on after a fade.
            const auto counted = static_cast<std::uint8_t>(fade == 0xFF ? fade : fade + 1);
            player.fadeState.store(counted, std::memory_order_release);
            if (counted == 2) {
                startFadeRamps(card, trace);
            }
            return;
        }
        if (event.registerNumber >= RegisterWidthTable.size()) {
            ++player.position;
            continue;
        }
        if (event.voice != player.lastVoice) {
            selectVoice(card, trace, event.voice);
            player.lastVoice = event.voice;
        }
        selectRegister(card, trace, event.registerNumber);
        if (RegisterWidthTable[event.registerNumber] == Width::Byte) {
            writeDataHigh(card, trace, static_cast<std::uint8_t>(event.value));
        } else {
            writeDataLow(card, trace, event.value);
        }
        ++player.position;
    }
}

}  // namespace

SongEvent songEvent(const SongPlayer& player, std::uint32_t index) {
    assert(index < player.eventCount);
    return readSongEvent(player.stream, index);
}

bool setSong(Music& music, std::span<const std::uint8_t> stream) {
    SongPlayer& player = music.player;
    player.hasSong = true;
    player.position = 0;
    player.loopIndex = 0;
    const bool fits = isSongLength(stream.size());
    player.stream = fits ? stream : std::span<const std::uint8_t>{};
    player.eventCount =
        fits ? static_cast<std::uint32_t>((stream.size() - SongEndFieldBytes) / SongEventBytes) : 0;
    player.loopIndex = player.eventCount;
    for (std::uint32_t index = 0; index < player.eventCount; ++index) {
        if (songEvent(player, index).tick >= SongLoopTick) {
            player.loopIndex = index;
            break;
        }
    }
    return fits;
}

void runTimerInterrupt(Music& music) {
    SongPlayer& player = music.player;
    assert(!player.isInHandler);
    player.isInHandler = true;
    ++player.interrupts;
    const TickStep step = nextTick(player.musicTick.load(std::memory_order_relaxed));
    if (music.platform != nullptr) {
        beginTrace(music.irqTrace, *music.platform, "irq", player.interrupts, step.tick);
    }
    // The end of interrupt goes to the interrupt controllers first; the stand-in machine has
    // none to tell. Then the card's timer is acknowledged and re-armed.
    writeRegister8(music.card, music.irqTrace, reg::TimerEnable, 0x00);
    writeDataHigh(music.card, music.irqTrace, bits::TimerIrqEnable);
    playerStep(music, step);
    endTrace(music.irqTrace);
    player.isInHandler = false;
}

}  // namespace music
