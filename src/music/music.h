// The music: the sound-card stand-in (ports, registers, card memory, mixer, timer 1), the card's
// detection and set-up, the sample-bank loader and the interrupt-driven song player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "music/card.h"
#include "music/card_trace.h"
#include "music/song_player.h"
#include "platform/platform.h"

namespace music {

struct CardSettings {
    std::uint16_t basePort = 0;  // B: the first number of ULTRASND, read as hex
    std::uint8_t irq = 0;        // the fourth number, decimal, its low 8 bits
};

struct Music;

// The card's output as the platform's audio device pulls it. Mixing and the timer interrupt
// (the song player) run inside renderAudio, on the audio thread or, headless, on the main thread.
class CardOutput final : public platform::AudioSource {
public:
    explicit CardOutput(Music& music) : music_(music) {}
    void renderAudio(std::span<std::int16_t> interleavedStereo) override;
    // The same output with the host's taps: voices left out, stems kept. The interrupt and
    // the card's state are those of the plain output.
    void renderAudio(std::span<std::int16_t> interleavedStereo, const VoiceTaps& taps) override;

private:
    Music& music_;
};

// Everything the music keeps for the whole run; owned by the demo context and never moved.
// The card and the player are shared between the main program and the audio path: the main
// program holds the platform's audio lock around every card access (see README.md).
struct Music {
    Music() = default;
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    CardSettings settings;  // filled by readCardSettings(environment, music.settings)
    Card card;
    SongPlayer player;
    TraceLine mainTrace;  // built by the main program's card operations
    TraceLine irqTrace;   // built by the timer interrupt
    // The platform of the running player, for the interrupt's trace lines; set by
    // startSongPlayer.
    platform::Platform* platform = nullptr;
    CardOutput output{*this};
};

// The card's output for the platform's audio device.
platform::AudioSource& audioSource(Music& music);
// Whether the platform's audio device opened for the card: without it the card is absent.
void setCardPresent(Music& music, bool present);

// Reads the card's base port and IRQ from the first environment string that starts with
// ULTRASND; false when there is none or its value holds fewer than four numbers.
[[nodiscard]] bool readCardSettings(std::span<const char> environment, CardSettings& settings);
// Resets the GF1 and tests card memory at music.settings' base port; false when no card
// answers there, and also when the IRQ cannot be set on the card (no entry in its latch table).
[[nodiscard]] bool detectCard(Music& music, platform::Platform& platform);
void lineOutputOff(Music& music, platform::Platform& platform);
void initialiseCard(Music& music, platform::Platform& platform);
void lineOutputOn(Music& music, platform::Platform& platform);
// The card's whole set-up at music.settings: detected, its line output off, initialised and
// its line output on again; false when no card answers (detectCard).
[[nodiscard]] bool setUpCard(Music& music, platform::Platform& platform);
// Where each of the sample banks (platform::BankFileNames) goes in card memory.
constexpr std::uint32_t BankAddresses[] = {0x00000, 0x40000, 0x80000};
// The most a bank file read brings in at a time: the loader's reads, and so its card writes,
// come in pieces of this size.
constexpr std::size_t StagingBytes = 14400;
// Copies the file `name` (opened read-only) into card memory from `cardAddress` on, through
// `staging` (at most StagingBytes of it are used a read); false when it cannot be opened or
// read. Bytes beyond the end of card memory are not loaded.
[[nodiscard]] bool loadSampleBank(Music& music, platform::Platform& platform, const char* name,
                                  std::uint32_t cardAddress, std::span<std::uint8_t> staging);
// Starts timer 1 with the handler routed to it. The song is the built-in song.bin unless
// setSong gave another one before.
void startSongPlayer(Music& music, platform::Platform& platform);
void stopSongPlayer(Music& music, platform::Platform& platform);
// Replaces the song (events of 8 bytes, then the 4-byte end tick). The bytes stay with the
// caller for the whole run. False, leaving an empty song, when the length does not fit.
bool setSong(Music& music, std::span<const std::uint8_t> stream);

std::uint32_t musicTick(const Music& music);
std::uint8_t fadeState(const Music& music);
void requestFade(Music& music);  // FadeState 0 -> 1

}  // namespace music
