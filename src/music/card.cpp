// The card's ports and GF1 registers: what each write and read does to the card's state.
#include <algorithm>

#include "music/card.h"

namespace music {
namespace {

// 8-bit registers take their byte from data-high; a 16-bit write through data-low delivers its
// high byte there too, so it sets an 8-bit register to that high byte.
bool isWordRegister(std::uint8_t number) {
    switch (number) {
        case reg::Frequency:
        case reg::StartHigh:
        case reg::StartLow:
        case reg::EndHigh:
        case reg::EndLow:
        case reg::Volume:
        case reg::PositionHigh:
        case reg::PositionLow:
        case reg::MemoryAddressLow:
            return true;
        default:
            return false;
    }
}

// A stop written by the program (bit 1) shows as stopped (bit 0) at once; a write that clears
// both bits lets the voice or ramp run.
std::uint8_t controlWritten(std::uint8_t value) {
    return (value & bits::Stop) != 0 ? static_cast<std::uint8_t>(value | bits::Stopped) : value;
}

// Positions are 29 bits wide: the high register gives bits 28-16 and its top three bits are
// dropped. Writing 0x0ABC over 0x12345678 gives 0x0ABC5678.
std::uint32_t withHighHalf(std::uint32_t position, std::uint16_t high) {
    return ((std::uint32_t{high} & 0x1FFFu) << 16) | (position & 0xFFFFu);
}

// The low half is replaced whole. Any rounding is up to the caller, which masks start and end
// addresses but not the position.
std::uint32_t withLowHalf(std::uint32_t position, std::uint16_t low) {
    return (position & 0x1FFF0000u) | low;
}

// Five bits pick one of 32 register sets, so a select of 0x25 reaches voice 5. The select byte
// itself is stored and read back uncut.
Voice& selectedVoice(Card& card) {
    return card.voices[card.voiceSelect & 0x1F];
}

// Takes the plain register number, without the read-back bit. The byte writes in writePort8 use it
// to fetch the half they are not changing. A number that is not a word register gives 0.
std::uint16_t readWord(Card& card, std::uint8_t number) {
    const Voice& voice = selectedVoice(card);
    switch (number) {
        case reg::Frequency:
            return voice.frequency;
        case reg::StartHigh:
            return static_cast<std::uint16_t>(voice.start >> 16);
        case reg::StartLow:
            return static_cast<std::uint16_t>(voice.start);
        case reg::EndHigh:
            return static_cast<std::uint16_t>(voice.end >> 16);
        case reg::EndLow:
            return static_cast<std::uint16_t>(voice.end);
        case reg::Volume:
            return voice.volume;
        case reg::PositionHigh:
            return static_cast<std::uint16_t>(voice.position >> 16);
        case reg::PositionLow:
            return static_cast<std::uint16_t>(voice.position);
        case reg::MemoryAddressLow:
            return static_cast<std::uint16_t>(card.memoryAddress);
        default:
            return 0;
    }
}

// MemoryAddressLow belongs to the card as a whole; the other registers here act on the voice
// chosen last through VoiceSelect, so that write has to come first.
void writeWord(Card& card, std::uint8_t number, std::uint16_t value) {
    Voice& voice = selectedVoice(card);
    switch (number) {
        case reg::Frequency:
            voice.frequency = value;
            break;
        case reg::StartHigh:
            voice.start = withHighHalf(voice.start, value);
            break;
        case reg::StartLow:
            // The mask clears bits 4-0: 0x1234 is stored as 0x1220.
            voice.start = withLowHalf(voice.start, value & 0xFFE0u);  // 4 fraction bits kept
            break;
        case reg::EndHigh:
            voice.end = withHighHalf(voice.end, value);
            break;
        case reg::EndLow:
            voice.end = withLowHalf(voice.end, value & 0xFFE0u);
            break;
        case reg::Volume:
            voice.volume = value & 0xFFF0u;  // bits 3-0 are not kept
            break;
        case reg::PositionHigh:
            voice.position = withHighHalf(voice.position, value);
            break;
        case reg::PositionLow:
            voice.position = withLowHalf(voice.position, value);
            break;
        case reg::MemoryAddressLow:
            // The card's address has 20 bits. This sets the lower 16 and keeps the top four, which
            // MemoryAddressHigh sets, so the two may be written in either order.
            card.memoryAddress = (card.memoryAddress & 0xF0000u) | value;
            break;
        default:
            break;
    }
}

// Reached only for numbers that isWordRegister refuses. Unknown numbers are ignored, and values
// are cut to the bits the register holds.
void writeByteRegister(Card& card, std::uint8_t number, std::uint8_t value) {
    Voice& voice = selectedVoice(card);
    switch (number) {
        case reg::VoiceControl:
            voice.control = controlWritten(value);
            break;
        case reg::RampRate:
            voice.rampRate = value;
            break;
        case reg::RampStart:
            voice.rampStart = value;
            break;
        case reg::RampEnd:
            voice.rampEnd = value;
            break;
        case reg::Pan:
            voice.pan = value & 0x0F;
            break;
        case reg::VolumeControl:
            voice.volumeControl = controlWritten(value);
            // A new volume control starts the count of ramp updates afresh, even if the ramp was
            // already running.
            voice.rampUpdates = 0;
            break;
        case reg::ActiveVoices:
            // The register holds the count less one in its low six bits, so 0xCD means 14 voices.
            // The clamp keeps the count within the register sets, and frameTimeUnits depends on it
            // for the length of a frame.
            card.activeVoices = static_cast<std::uint8_t>(
                std::clamp((value & 0x3F) + 1, MinActiveVoices, VoiceRegisterSets));
            break;
        case reg::DmaControl:
            card.dmaControl = value;
            break;
        case reg::MemoryAddressHigh:
            card.memoryAddress = (card.memoryAddress & 0xFFFFu) | ((value & 0x0Fu) << 16);
            break;
        case reg::TimerEnable:
            card.timerEnable = value;
            break;
        case reg::Timer1Count:
            card.timer1Count = value;
            break;
        case reg::SamplingControl:
            card.samplingControl = value;
            break;
        case reg::Reset:
            card.reset = value & 0x07;
            break;
        default:
            break;
    }
}

// A voice's registers and the voice count answer at their number with the read-back bit set; the
// card's other registers answer at the number they are written to.
std::uint8_t readByteRegister(Card& card, std::uint8_t number) {
    const Voice& voice = selectedVoice(card);
    switch (number) {
        case reg::ReadBack | reg::VoiceControl:
            return voice.control;
        case reg::ReadBack | reg::RampRate:
            return voice.rampRate;
        case reg::ReadBack | reg::RampStart:
            return voice.rampStart;
        case reg::ReadBack | reg::RampEnd:
            return voice.rampEnd;
        case reg::ReadBack | reg::Pan:
            return voice.pan;
        case reg::ReadBack | reg::VolumeControl:
            return voice.volumeControl;
        case reg::ReadBack | reg::ActiveVoices:
            // Turns the count back into the register's form, with the top two bits set: 14 voices
            // read as 0xCD.
            return static_cast<std::uint8_t>(0xC0 | (card.activeVoices - 1));
        case reg::IrqSource:
            // Voice and ramp interrupts are never raised (the program does not enable them),
            // so the source register always reads idle: both pending bits high.
            return 0xE0;
        // The byte last written is kept in card.dmaControl but is not what a read returns.
        case reg::DmaControl:
            return 0;
        case reg::SamplingControl:
            return 0;
        case reg::TimerEnable:
            return card.timerEnable;
        case reg::Reset:
            return card.reset;
        default:
            return 0;
    }
}

bool isWordReadBack(std::uint8_t number) {
    return (number & reg::ReadBack) != 0 && number < reg::DmaControl &&
           isWordRegister(number & 0x7F);
}

}  // namespace

void writePort8(Card& card, std::uint16_t portNumber, std::uint8_t value) {
    if (!card.present) {
        return;
    }
    // The difference wraps within 16 bits, so a port below the base becomes a large offset, which
    // falls to the default case instead of matching a low one: with base 0x220, port 0x210 gives
    // 0xFFF0.
    const auto offset = static_cast<std::uint16_t>(portNumber - card.basePort);
    switch (offset) {
        case port::MixControl:
            card.mixControl = value;
            break;
        case port::TimerControl:
            break;  // 4 selects the timer register, the only one the card has here
        case port::TimerData:
            if ((value & bits::TimerClear) != 0) {
                card.timer1Expired = false;  // the clear bit acts alone, as on the AdLib
            } else if ((value & bits::TimerStart1) != 0) {
                card.timer1Running = true;
                // The period is taken from Timer1Count at the moment of starting, so the count
                // must be written first. A later change to it takes effect at the next start here.
                card.timer1Remaining = timer1PeriodUnits(card);
            } else {
                card.timer1Running = false;
            }
            break;
        case port::IrqDmaLatch:
            // Two latches share this port. A bit in mixControl chooses between them, so that
            // register must be written before the latch.
            if ((card.mixControl & bits::MixLatchIrq) != 0) {
                card.irqLatch = value;
            } else {
                card.dmaLatch = value;
            }
            break;
        case port::VoiceSelect:
            card.voiceSelect = value;
            break;
        case port::RegisterSelect:
            card.registerSelect = value;
            break;
        case port::DataLow:
            // Changes only the low byte: 0x56 written over a frequency of 0x1234 gives 0x1256.
            // Eight-bit registers take nothing from this port.
            if (isWordRegister(card.registerSelect)) {
                const std::uint16_t word = readWord(card, card.registerSelect);
                writeWord(card, card.registerSelect,
                          static_cast<std::uint16_t>((word & 0xFF00u) | value));
            }
            break;
        case port::DataHigh:
            if (isWordRegister(card.registerSelect)) {
                // The low byte is read back and kept, so 0x56 written over 0x1234 gives 0x5634.
                // Going through writeWord applies the register's own masks again.
                const std::uint16_t word = readWord(card, card.registerSelect);
                writeWord(card, card.registerSelect,
                          static_cast<std::uint16_t>((word & 0x00FFu) | (value << 8)));
            } else {
                writeByteRegister(card, card.registerSelect, value);
            }
            break;
        case port::MemoryData:
            // The mask folds an address past the end back to the start, which works only while
            // CardMemoryBytes is a power of two. The address does not move on after an access, so
            // it must be set again for each byte.
            card.memory[card.memoryAddress & (CardMemoryBytes - 1)] = value;
            break;
        default:
            break;
    }
}

void writePort16(Card& card, std::uint16_t portNumber, std::uint16_t value) {
    if (!card.present) {
        return;
    }
    if (static_cast<std::uint16_t>(portNumber - card.basePort) != port::DataLow) {
        // A word access elsewhere is two byte accesses at consecutive ports.
        writePort8(card, portNumber, static_cast<std::uint8_t>(value));
        writePort8(card, static_cast<std::uint16_t>(portNumber + 1),
                   static_cast<std::uint8_t>(value >> 8));
        return;
    }
    if (isWordRegister(card.registerSelect)) {
        writeWord(card, card.registerSelect, value);
    } else {
        // An 8-bit register takes the high byte and the low one is dropped: 0x0D00 writes 0x0D.
        writeByteRegister(card, card.registerSelect, static_cast<std::uint8_t>(value >> 8));
    }
}

std::uint8_t readPort8(Card& card, std::uint16_t portNumber) {
    if (!card.present) {
        return 0xFF;  // nothing drives the bus
    }
    const auto offset = static_cast<std::uint16_t>(portNumber - card.basePort);
    switch (offset) {
        case port::IrqStatus:
            // The same flag shows here as bit 2 and at TimerControl as bit 6. Reading does not
            // clear it; in these ports only a TimerData write with the clear bit does.
            return card.timer1Expired ? 0x04 : 0x00;
        case port::TimerControl:
            return card.timer1Expired ? 0x40 : 0x00;
        case port::VoiceSelect:
            return card.voiceSelect;
        case port::RegisterSelect:
            return card.registerSelect;
        case port::DataLow:
            return isWordReadBack(card.registerSelect)
                       ? static_cast<std::uint8_t>(readWord(card, card.registerSelect & 0x7F))
                       : 0;
        case port::DataHigh:
            if (isWordReadBack(card.registerSelect)) {
                return static_cast<std::uint8_t>(readWord(card, card.registerSelect & 0x7F) >> 8);
            }
            return readByteRegister(card, card.registerSelect);
        case port::MemoryData:
            return card.memory[card.memoryAddress & (CardMemoryBytes - 1)];
        default:
            return 0xFF;
    }
}

// Goes through the same ports a program uses, so it leaves the register select and memory address
// changed. Address 0x12345 is sent as 0x2345 and then 0x01; bits above the 20th are lost. With no
// card present, nothing is stored.
void pokeMemory(Card& card, std::uint32_t address, std::uint8_t value) {
    writePort8(card, card.basePort + port::RegisterSelect, reg::MemoryAddressLow);
    writePort16(card, card.basePort + port::DataLow, static_cast<std::uint16_t>(address));
    writePort8(card, card.basePort + port::RegisterSelect, reg::MemoryAddressHigh);
    writePort8(card, card.basePort + port::DataHigh, static_cast<std::uint8_t>(address >> 16));
    writePort8(card, card.basePort + port::MemoryData, value);
}

// Sets the address just as pokeMemory does, with the same effect on the selected register. With no
// card present it returns 0xFF.
std::uint8_t peekMemory(Card& card, std::uint32_t address) {
    writePort8(card, card.basePort + port::RegisterSelect, reg::MemoryAddressLow);
    writePort16(card, card.basePort + port::DataLow, static_cast<std::uint16_t>(address));
    writePort8(card, card.basePort + port::RegisterSelect, reg::MemoryAddressHigh);
    writePort8(card, card.basePort + port::DataHigh, static_cast<std::uint8_t>(address >> 16));
    return readPort8(card, card.basePort + port::MemoryData);
}

// Each active voice takes one slot of a frame, so 28 voices make a frame twice as long as 14 do.
// Widening comes before the product, which is therefore worked out in 64 bits.
std::int64_t frameTimeUnits(const Card& card) {
    return std::int64_t{card.activeVoices} * TimeUnitsPerSlot;
}

// The timer counts up from its start value to 256: a count of 255 lasts one step and 0 lasts 256,
// so the period is never zero.
std::int64_t timer1PeriodUnits(const Card& card) {
    return (256 - std::int64_t{card.timer1Count}) * TimerStepUnits;
}

}  // namespace music
