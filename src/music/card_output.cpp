// The card's output over time: mixing, timer 1 and the timer interrupt at exact sample positions.
#include <algorithm>
#include <array>

#include "music/music.h"

namespace music {
namespace {

// The PC interrupt line that the card's IRQ latch drives (bits 2-0); IRQ 2 arrives as 9 on an
// AT. 0: the latch selects no line.
std::uint8_t latchedLine(std::uint8_t latch) {
    constexpr std::array<std::uint8_t, 8> Lines = {0, 9, 5, 3, 7, 11, 12, 15};
    return Lines[latch & 0x07];
}

// Timer 1 overflowed: it reloads by itself, and interrupts when its interrupt is enabled, the
// GF1 may interrupt, and the line its latch drives has the handler on it.
void timer1Overflow(Music& music) {
    Card& card = music.card;
    card.timer1Expired = true;
    card.timer1Remaining += timer1PeriodUnits(card);
    const SongPlayer& player = music.player;
    const bool isDelivered = (card.timerEnable & bits::TimerIrqEnable) != 0 &&
                             (card.reset & bits::ResetIrq) != 0 && player.isHandlerRouted &&
                             latchedLine(card.irqLatch) != 0 &&
                             latchedLine(card.irqLatch) == player.handlerIrq;
    if (isDelivered) {
        runTimerInterrupt(music);
    }
}

}  // namespace

// Frame k of the output starts at time k * frameUnits. A timer overflow at time T runs the
// handler before the first frame that starts at or after T, so its writes are heard from there.
// At 14 voices the 18.8 ms period is exactly 829.08 frames, and the n-th interrupt comes before
// frame ceil(n * 829.08): the fraction is carried, never rounded away.
void CardOutput::renderAudio(std::span<std::int16_t> interleavedStereo) {
    renderAudio(interleavedStereo, VoiceTaps{});
}

void CardOutput::renderAudio(std::span<std::int16_t> interleavedStereo, const VoiceTaps& taps) {
    Card& card = music_.card;
    // Each piece's stems start where the last piece's ended.
    VoiceTaps piece = taps;
    const auto mixPiece = [&](std::size_t from, std::size_t count) {
        for (std::size_t voice = 0; voice < piece.stems.size(); ++voice) {
            piece.stems[voice] =
                taps.stems[voice] == nullptr ? nullptr : taps.stems[voice] + 2 * from;
        }
        mixFrames(card, interleavedStereo.subspan(2 * from, 2 * count), piece);
    };
    std::size_t done = 0;
    const std::size_t frames = interleavedStereo.size() / 2;
    while (done < frames) {
        const std::size_t left = frames - done;
        const bool isTiming = card.timer1Running && (card.reset & bits::ResetRun) != 0;
        if (!isTiming) {
            mixPiece(done, left);
            break;
        }
        const std::int64_t unitsPerFrame = frameTimeUnits(card);
        const std::int64_t framesToOverflow =
            std::max<std::int64_t>(0, (card.timer1Remaining + unitsPerFrame - 1) / unitsPerFrame);
        const auto mixed = static_cast<std::size_t>(
            std::min<std::int64_t>(framesToOverflow, static_cast<std::int64_t>(left)));
        mixPiece(done, mixed);
        card.timer1Remaining -= static_cast<std::int64_t>(mixed) * unitsPerFrame;
        done += mixed;
        if (card.timer1Remaining <= 0) {
            timer1Overflow(music_);
        }
    }
}

}  // namespace music
