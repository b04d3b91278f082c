// The sound-card stand-in: a software GF1 with its ports, registers, card memory, timer 1 and
// the mixer that turns its voices into 16-bit stereo.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/views.h"

namespace music {

constexpr std::uint32_t CardMemoryBytes = 1u << 20;  // 1 MiB, the most the GF1 addresses
constexpr int VoiceRegisterSets = 32;
constexpr int MinActiveVoices = 14;  // the GF1 never services fewer

// One voice-service slot is 1/617400 s, so the card's output runs at 617400 / N frames a second
// with N active voices: 44100 Hz at 14. Times inside the card are kept in thousandths of a slot,
// which makes both an output frame (N * 1000) and an 80 us timer step (49392) whole numbers.
constexpr std::int64_t SlotRateHz = 617400;
constexpr std::int64_t TimeUnitsPerSlot = 1000;
constexpr std::int64_t TimerStepUnits = 80 * SlotRateHz * TimeUnitsPerSlot / 1'000'000;  // 80 us
static_assert(TimerStepUnits * 1'000'000 == 80 * SlotRateHz * TimeUnitsPerSlot);

// Offsets of the card's ports from its base port.
namespace port {
constexpr std::uint16_t MixControl = 0x000;
constexpr std::uint16_t IrqStatus = 0x006;
constexpr std::uint16_t TimerControl = 0x008;
constexpr std::uint16_t TimerData = 0x009;
constexpr std::uint16_t IrqDmaLatch = 0x00B;
constexpr std::uint16_t VoiceSelect = 0x102;
constexpr std::uint16_t RegisterSelect = 0x103;
constexpr std::uint16_t DataLow = 0x104;
constexpr std::uint16_t DataHigh = 0x105;
constexpr std::uint16_t MemoryData = 0x107;
}  // namespace port

// GF1 register numbers written to the register-select port.
namespace reg {
constexpr std::uint8_t VoiceControl = 0x00;
constexpr std::uint8_t Frequency = 0x01;
constexpr std::uint8_t StartHigh = 0x02;
constexpr std::uint8_t StartLow = 0x03;
constexpr std::uint8_t EndHigh = 0x04;
constexpr std::uint8_t EndLow = 0x05;
constexpr std::uint8_t RampRate = 0x06;
constexpr std::uint8_t RampStart = 0x07;
constexpr std::uint8_t RampEnd = 0x08;
constexpr std::uint8_t Volume = 0x09;
constexpr std::uint8_t PositionHigh = 0x0A;
constexpr std::uint8_t PositionLow = 0x0B;
constexpr std::uint8_t Pan = 0x0C;
constexpr std::uint8_t VolumeControl = 0x0D;
constexpr std::uint8_t ActiveVoices = 0x0E;
constexpr std::uint8_t ReadBack = 0x80;  // voice registers read back at their number + 0x80
constexpr std::uint8_t DmaControl = 0x41;
constexpr std::uint8_t MemoryAddressLow = 0x43;
constexpr std::uint8_t MemoryAddressHigh = 0x44;
constexpr std::uint8_t TimerEnable = 0x45;
constexpr std::uint8_t Timer1Count = 0x46;
constexpr std::uint8_t SamplingControl = 0x49;
constexpr std::uint8_t Reset = 0x4C;
constexpr std::uint8_t IrqSource = 0x8F;
}  // namespace reg

// Bits of voice control (0x00) and volume control (0x0D).
namespace bits {
constexpr std::uint8_t Stopped = 0x01;   // reads 1 once stopped; the card sets it itself
constexpr std::uint8_t Stop = 0x02;      // write 1 to stop
constexpr std::uint8_t Data16 = 0x04;    // voice control: 16-bit samples
constexpr std::uint8_t Rollover = 0x04;  // volume control: the voice runs on past its end
constexpr std::uint8_t Loop = 0x08;
constexpr std::uint8_t Bidirectional = 0x10;
constexpr std::uint8_t IrqEnable = 0x20;
constexpr std::uint8_t Decreasing = 0x40;      // direction: addresses or volume going down
constexpr std::uint8_t TimerIrqEnable = 0x04;  // register 0x45
constexpr std::uint8_t ResetRun = 0x01;        // register 0x4C: out of reset
constexpr std::uint8_t ResetDac = 0x02;        // register 0x4C: the output converters run
constexpr std::uint8_t ResetIrq = 0x04;        // register 0x4C: the card may interrupt
constexpr std::uint8_t MixLineOutOff = 0x02;   // mix control: line output muted
constexpr std::uint8_t MixLatchIrq = 0x40;     // mix control: next latch write is the IRQ latch
constexpr std::uint8_t TimerStart1 = 0x01;     // timer data port: start timer 1
constexpr std::uint8_t TimerClear = 0x80;      // timer data port: clear the timer's flag
}  // namespace bits

// One voice's registers as the card holds them. Positions are 20.9 fixed point in 29 bits:
// a 20-bit address and a 9-bit fraction, which is (high register << 16) | low register.
struct Voice {
    std::uint8_t control = bits::Stopped | bits::Stop;  // 0x00
    std::uint16_t frequency = 0;  // 0x01: step of FC / 1024 samples; bit 0 unused
    std::uint32_t start = 0;      // 0x02/0x03, 20.9; the low 5 fraction bits stay 0
    std::uint32_t end = 0;        // 0x04/0x05, 20.9; the low 5 fraction bits stay 0
    std::uint32_t position = 0;   // 0x0A/0x0B, 20.9; moved by the card while it plays
    std::uint8_t rampRate = 0;    // 0x06: bits 7-6 rate code (every 1/8/64/512 frames),
                                  //       bits 5-0 increment in 12-bit volume steps
    std::uint8_t rampStart = 0;   // 0x07: lower ramp limit, top 8 bits of the 12-bit volume
    std::uint8_t rampEnd = 0;     // 0x08: upper ramp limit, likewise
    std::uint16_t volume = 0;     // 0x09 bits 15-4: the 12-bit logarithmic volume 0..4095
    std::uint8_t pan = 7;         // 0x0C: 0 full left .. 15 full right
    std::uint8_t volumeControl = bits::Stopped | bits::Stop;  // 0x0D
    std::uint16_t rampUpdates = 0;                            // frames since the ramp last stepped
};

struct Card {
    // The machine has a card in it only when the host's audio device opened; without one no
    // port answers: reads give 0xFF and writes go nowhere. Only the main program reads it (an
    // absent card has no audio device to render for).
    bool present = true;
    std::uint16_t basePort = 0x220;  // where the card answers

    std::uint8_t mixControl = 0x0B;  // power-up: line input and output off
    std::uint8_t irqLatch = 0;       // bits 2-0: the interrupt line the card drives (0: none)
    std::uint8_t dmaLatch = 0;
    std::uint8_t voiceSelect = 0;
    std::uint8_t registerSelect = 0;
    std::uint32_t memoryAddress = 0;  // 20 bits, from registers 0x43 and 0x44
    std::uint8_t dmaControl = 0;
    std::uint8_t samplingControl = 0;
    std::uint8_t timerEnable = 0;  // register 0x45
    std::uint8_t timer1Count = 0;  // register 0x46: counts up from here to 256 in 80 us steps
    std::uint8_t reset = 0;        // register 0x4C; power-up holds the GF1 in reset
    std::uint8_t activeVoices = MinActiveVoices;
    bool timer1Running = false;
    bool timer1Expired = false;        // the flag read at the IRQ status port
    std::int64_t timer1Remaining = 0;  // time units until timer 1 next overflows

    std::array<Voice, VoiceRegisterSets> voices{};
    std::array<std::uint8_t, CardMemoryBytes> memory{};
};

// Port accesses at absolute port numbers, as the program makes them. Only ports at the card's
// base port answer.
void writePort8(Card& card, std::uint16_t portNumber, std::uint8_t value);
void writePort16(Card& card, std::uint16_t portNumber, std::uint16_t value);
[[nodiscard]] std::uint8_t readPort8(Card& card, std::uint16_t portNumber);

// Card memory through registers 0x43/0x44 and the memory data port, as the program pokes it.
void pokeMemory(Card& card, std::uint32_t address, std::uint8_t value);
[[nodiscard]] std::uint8_t peekMemory(Card& card, std::uint32_t address);

// Time units per output frame at the active voice count.
[[nodiscard]] std::int64_t frameTimeUnits(const Card& card);
// One period of timer 1 at its loaded count: (256 - count) * 80 us.
[[nodiscard]] std::int64_t timer1PeriodUnits(const Card& card);

using platform::VoiceTaps;
static_assert(platform::CardVoices == VoiceRegisterSets);

// The card's audible output: mixes `interleavedStereo.size() / 2` frames from the active voices
// and steps their addresses and ramps. Timer 1 is not advanced here (see card_output.cpp).
void mixFrames(Card& card, std::span<std::int16_t> interleavedStereo);
// The same with the host's taps. Without a muted voice or a stem it is the plain mix.
void mixFrames(Card& card, std::span<std::int16_t> interleavedStereo, const VoiceTaps& taps);

}  // namespace music
