// FIXME: placeholder so that the program links before the music engine lands.
#include "music/music.h"

namespace music {
namespace {

class Silence final : public platform::AudioSource {
public:
    void renderAudio(std::span<std::int16_t> interleavedStereo) override {
        for (auto& sample : interleavedStereo) {
            sample = 0;
        }
    }
};

Silence PlaceholderOutput;

}  // namespace

platform::AudioSource& audioSource(Music&) { return PlaceholderOutput; }
void setCardPresent(Music& music, bool present) { music.cardPresent = present; }
bool readCardSettings(std::span<const char>, CardSettings&) { return false; }
bool detectCard(Music&, platform::Platform&) { return false; }
void lineOutputOff(Music&, platform::Platform&) {}
void initialiseCard(Music&, platform::Platform&) {}
void lineOutputOn(Music&, platform::Platform&) {}
bool loadSampleBank(Music&, platform::Platform&, const char*, std::uint32_t,
                    std::span<std::uint8_t>) {
    return false;
}
void startSongPlayer(Music&, platform::Platform&) {}
void stopSongPlayer(Music&, platform::Platform&) {}
std::uint32_t musicTick(const Music&) { return 0; }
std::uint8_t fadeState(const Music&) { return 0; }
void requestFade(Music&) {}

}  // namespace music
