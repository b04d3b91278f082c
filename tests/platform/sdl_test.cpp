// The window back end on SDL's dummy drivers: it opens, and only keys a BIOS buffers count.
#include "platform/sdl/sdl.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {

void pushKey(SDL_Scancode code) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST(SdlBackEnd, ModifierKeysStayOutOfTheBufferOtherKeysAndQuitGoIn) {
    std::string error;
    platform::HostOptions options;
    options.noSound = true;
    const auto window = platform::SdlPlatform::open(options, error);
    ASSERT_TRUE(window) << error;
    window->setVideoMode(0x13);
    for (SDL_Scancode code :
         {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK}) {
        pushKey(code);
        EXPECT_FALSE(window->isKeyWaiting()) << SDL_GetScancodeName(code);
    }
    pushKey(SDL_SCANCODE_A);
    EXPECT_TRUE(window->isKeyWaiting());
    window->discardKeys();
    EXPECT_FALSE(window->isKeyWaiting());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(window->isKeyWaiting());
    window->setVideoMode(0x03);
}

TEST(SdlBackEnd, NoSoundMeansNoCard) {
    std::string error;
    platform::HostOptions options;
    options.noSound = true;
    const auto window = platform::SdlPlatform::open(options, error);
    ASSERT_TRUE(window) << error;
    class Silence final : public platform::AudioSource {
        void renderAudio(std::span<std::int16_t> samples) override {
            std::fill(samples.begin(), samples.end(), std::int16_t{0});
        }
    } silence;
    EXPECT_FALSE(window->openAudio(silence));
}

}  // namespace
