// The music: the sound-card stand-in (ports, registers, card memory, mixer, timer 1), the card's
// detection and set-up, the sample-bank loader and the interrupt-driven song player.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace music {

struct CardSettings {
    std::uint16_t basePort = 0;
    std::uint8_t irq = 0;
};

// FIXME: placeholder until the music engine lands; its owner replaces this file.
struct Music {
    CardSettings settings;
    bool cardPresent = false;
};

// The card's output for the platform's audio device.
platform::AudioSource& audioSource(Music& music);
// Whether the platform's audio device opened for the card: without it the card is absent.
void setCardPresent(Music& music, bool present);

[[nodiscard]] bool readCardSettings(std::span<const char> environment, CardSettings& settings);
[[nodiscard]] bool detectCard(Music& music, platform::Platform& platform);
void lineOutputOff(Music& music, platform::Platform& platform);
void initialiseCard(Music& music, platform::Platform& platform);
void lineOutputOn(Music& music, platform::Platform& platform);
[[nodiscard]] bool loadSampleBank(Music& music, platform::Platform& platform, const char* name,
                                  std::uint32_t cardAddress, std::span<std::uint8_t> staging);
void startSongPlayer(Music& music, platform::Platform& platform);
void stopSongPlayer(Music& music, platform::Platform& platform);

std::uint32_t musicTick(const Music& music);
std::uint8_t fadeState(const Music& music);
void requestFade(Music& music);  // FadeState 0 -> 1

}  // namespace music
