// Finding and preparing the card: the ULTRASND setting, the detection, the silent initial
// state, and starting and stopping the song player's timer.
#include <array>
#include <string_view>

#include "data/embedded.h"
#include "music/card_bus.h"
#include "music/music.h"

namespace music {
namespace {

// The card's IRQ latch value per IRQ number: bits 2-0 the card's code for the line, bit 6 to
// share that line between the GF1 and the MIDI port. 0: the card cannot use that line.
constexpr std::array<std::uint8_t, 16> IrqLatchTable = {
    0x00, 0x00, 0x41, 0x43, 0x00, 0x42, 0x00, 0x44, 0x00, 0x00, 0x00, 0x45, 0x46, 0x00, 0x00, 0x47};

constexpr std::array<std::uint8_t, 14> InitialPanTable = {7,  7, 7,  7, 0,  15, 0,
                                                          15, 0, 15, 0, 15, 7,  7};

constexpr std::string_view SettingName = "ULTRASND";
constexpr std::uint8_t LineOutputOff = 0x0B;
constexpr std::uint8_t LineOutputOn = 0x09;
constexpr std::uint8_t SelectIrqLatch = 0x4B;
constexpr std::uint8_t FourteenVoices = 0xCD;
constexpr std::uint16_t SilentVolume = 0x7F00;
constexpr std::uint8_t StopBits = 0x03;
constexpr std::uint8_t RunWithOutputAndIrq = 0x07;
constexpr std::uint8_t TimerSelect = 0x04;

std::uint8_t latchValue(std::uint8_t irq) {
    return irq < IrqLatchTable.size() ? IrqLatchTable[irq] : 0;
}

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// Reads the four numbers of the setting's value: each after any run of non-digits, ended (and
// the ending character used up) by the first non-digit. Only 0-9 count, also in hex. The value
// ends at the end of its string: a value with fewer than four numbers is not usable.
bool readFourNumbers(std::string_view value, std::array<std::uint32_t, 4>& numbers) {
    constexpr std::array<std::uint32_t, 4> Radix = {16, 16, 16, 10};
    std::size_t at = 0;
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        while (at < value.size() && !isDigit(value[at])) {
            ++at;
        }
        if (at >= value.size()) {
            return false;
        }
        std::uint32_t number = 0;  // wraps modulo 2^32 on absurdly long numbers
        while (at < value.size() && isDigit(value[at])) {
            number = number * Radix[index] + static_cast<std::uint32_t>(value[at] - '0');
            ++at;
        }
        ++at;
        numbers[index] = number;
    }
    return true;
}

void clearPendingInterrupts(Card& card, TraceLine& trace) {
    static_cast<void>(readCardPort(card, port::IrqStatus));
    for (const std::uint8_t number : {reg::DmaControl, reg::SamplingControl, reg::IrqSource}) {
        selectRegister(card, trace, number);
        static_cast<void>(readDataHigh(card));
    }
}

// The card's whole set-up state: the card answers at the base port and IRQ that the program
// reads, as the emulated machine's card is set up to match its own setting.
void matchCardToSettings(Music& music) {
    music.card.basePort = music.settings.basePort;
}

}  // namespace

bool readCardSettings(std::span<const char> environment, CardSettings& settings) {
    std::size_t at = 0;
    while (at < environment.size() && environment[at] != '\0') {
        std::size_t end = at;
        while (end < environment.size() && environment[end] != '\0') {
            ++end;
        }
        const std::string_view entry(environment.data() + at, end - at);
        if (entry.substr(0, SettingName.size()) == SettingName) {
            std::array<std::uint32_t, 4> numbers{};
            if (!readFourNumbers(entry.substr(SettingName.size()), numbers)) {
                return false;
            }
            settings.basePort = static_cast<std::uint16_t>(numbers[0]);
            settings.irq = static_cast<std::uint8_t>(numbers[3]);
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool detectCard(Music& music, platform::Platform& platform) {
    // A line the card's latch cannot select would leave the card silent and every wait for
    // the song's tick count waiting for ever, so such a setting counts as no card.
    if (latchValue(music.settings.irq) == 0) {
        return false;
    }
    platform::AudioLock lock(platform);
    matchCardToSettings(music);
    Card& card = music.card;
    TraceLine& trace = music.mainTrace;
    beginTrace(trace, platform, "main");
    writeRegister8(card, trace, reg::Reset, 0);
    gf1Pause(trace);
    gf1Pause(trace);
    writeRegister8(card, trace, reg::Reset, 1);
    gf1Pause(trace);
    gf1Pause(trace);
    endTrace(trace);

    const std::uint8_t saved0 = peekMemory(card, 0);
    const std::uint8_t saved1 = peekMemory(card, 1);
    pokeMemory(card, 0, 0xAA);
    pokeMemory(card, 1, 0x55);
    const std::uint8_t readBack = peekMemory(card, 0);
    pokeMemory(card, 0, saved0);
    pokeMemory(card, 1, saved1);
    return readBack == 0xAA;
}

void lineOutputOff(Music& music, platform::Platform& platform) {
    platform::AudioLock lock(platform);
    writeCardPort(music.card, port::MixControl, LineOutputOff);
}

void lineOutputOn(Music& music, platform::Platform& platform) {
    platform::AudioLock lock(platform);
    writeCardPort(music.card, port::MixControl, LineOutputOn);
}

bool setUpCard(Music& music, platform::Platform& platform) {
    if (!detectCard(music, platform)) {
        return false;
    }
    lineOutputOff(music, platform);
    initialiseCard(music, platform);
    lineOutputOn(music, platform);
    return true;
}

void initialiseCard(Music& music, platform::Platform& platform) {
    platform::AudioLock lock(platform);
    Card& card = music.card;
    TraceLine& trace = music.mainTrace;
    beginTrace(trace, platform, "main");
    writeRegister8(card, trace, reg::DmaControl, 0);
    writeRegister8(card, trace, reg::TimerEnable, 0);
    writeRegister8(card, trace, reg::SamplingControl, 0);
    writeRegister8(card, trace, reg::ActiveVoices, FourteenVoices);
    clearPendingInterrupts(card, trace);
    for (std::uint8_t voice = 0; voice < InitialPanTable.size(); ++voice) {
        selectVoice(card, trace, voice);
        writeRegister8(card, trace, reg::VoiceControl, StopBits);
        writeRegister8(card, trace, reg::VolumeControl, StopBits);
        gf1Pause(trace);
        writeRegister16(card, trace, reg::Volume, SilentVolume);
        writeRegister8(card, trace, reg::Pan, InitialPanTable[voice]);
    }
    clearPendingInterrupts(card, trace);
    writeRegister8(card, trace, reg::Reset, RunWithOutputAndIrq);
    endTrace(trace);
}

void startSongPlayer(Music& music, platform::Platform& platform) {
    platform::AudioLock lock(platform);
    if (!music.player.hasSong) {
        static_cast<void>(setSong(music, data::embeddedFile("song.bin")));
    }
    Card& card = music.card;
    writeCardPort(card, port::MixControl, SelectIrqLatch);
    writeCardPort(card, port::IrqDmaLatch, latchValue(music.settings.irq));
    writeCardPort(card, port::MixControl, LineOutputOn);

    // The platform's part: the handler on the card's line (IRQ 2 arrives as 9).
    music.platform = &platform;
    music.player.handlerIrq = music.settings.irq == 2 ? 9 : music.settings.irq;
    music.player.isHandlerRouted = true;

    TraceLine& trace = music.mainTrace;
    beginTrace(trace, platform, "main");
    writeRegister8(card, trace, reg::Timer1Count, SongTimerCount);
    writeRegister8(card, trace, reg::TimerEnable, bits::TimerIrqEnable);
    writeCardPort(card, port::TimerControl, TimerSelect);
    writeCardPort(card, port::TimerData, bits::TimerStart1);
    endTrace(trace);
}

void stopSongPlayer(Music& music, platform::Platform& platform) {
    // Held so that no interrupt falls between the register select and the data write; the rest
    // runs under it too, as no handler may run once the timer's interrupt is off.
    platform::AudioLock lock(platform);
    Card& card = music.card;
    TraceLine& trace = music.mainTrace;
    beginTrace(trace, platform, "main");
    writeRegister8(card, trace, reg::TimerEnable, 0);
    endTrace(trace);
    writeCardPort(card, port::TimerControl, TimerSelect);
    writeCardPort(card, port::TimerData, bits::TimerClear);
    music.player.isHandlerRouted = false;
}

}  // namespace music
