#include "platform/sdl/sdl_keys.h"

#include <SDL2/SDL.h>

namespace platform {
namespace {

// Keys that a PC BIOS keeps to itself: the shift keys and locks change its flags, Pause and
// Print Screen run their own handlers. None of them lands in the keyboard buffer.
bool isBufferedKey(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_MODE:
        case SDL_SCANCODE_CAPSLOCK:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_SCROLLLOCK:
        case SDL_SCANCODE_PAUSE:
        case SDL_SCANCODE_PRINTSCREEN:
        case SDL_SCANCODE_UNKNOWN:
            return false;
        default:
            return true;
    }
}

}  // namespace

HostEvent hostEventOf(const SDL_Event& event) {
    using Kind = HostEvent::Kind;
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        return {Kind::Close};
    }
    if (event.type != SDL_KEYDOWN) {
        return {};
    }
    const SDL_Keysym& key = event.key.keysym;
    const bool isAlt = (key.mod & KMOD_ALT) != 0;
    const bool isRepeat = event.key.repeat != 0;
    if (isAlt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
        return {isRepeat ? Kind::None : Kind::Fullscreen};
    }
    if (isAlt && key.scancode == SDL_SCANCODE_S) {
        return {isRepeat ? Kind::None : Kind::Screenshot};
    }
    if (key.scancode == SDL_SCANCODE_PAUSE) {
        return {isRepeat ? Kind::None : Kind::Pause};
    }
    if (!isBufferedKey(key.scancode)) {
        return {};
    }
    const auto character = static_cast<std::uint16_t>(key.sym & 0x7F);
    return {Kind::BiosKey, static_cast<std::uint16_t>(key.scancode << 8 | character)};
}

}  // namespace platform
