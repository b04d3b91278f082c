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

HostEvent hostEventOf(const SDL_Event& event, bool isPaused) {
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
    if (isAlt && key.scancode == SDL_SCANCODE_F) {
        return {isRepeat ? Kind::None : Kind::Fit};
    }
    if (isAlt && key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_8) {
        HostEvent chosen{Kind::View};
        chosen.number = key.scancode - SDL_SCANCODE_1 + 1;
        return isRepeat ? HostEvent{} : chosen;
    }
    if (isAlt && (key.scancode == SDL_SCANCODE_UP || key.scancode == SDL_SCANCODE_DOWN)) {
        HostEvent step{Kind::ViewStep};
        step.number =
            (key.scancode == SDL_SCANCODE_UP ? 1 : -1) * ((key.mod & KMOD_SHIFT) != 0 ? 10 : 1);
        return step;
    }
    if (isAlt && key.scancode == SDL_SCANCODE_M) {
        return {isRepeat ? Kind::None : Kind::MuteVoice};
    }
    if (isAlt && key.scancode == SDL_SCANCODE_O) {
        return {isRepeat ? Kind::None : Kind::SoloVoice};
    }
    if (key.scancode == SDL_SCANCODE_PAUSE || (isAlt && key.scancode == SDL_SCANCODE_P)) {
        return {isRepeat ? Kind::None : Kind::Pause};
    }
    if (isPaused) {
        using Move = HostInput::Move;
        const bool isShift = (key.mod & KMOD_SHIFT) != 0;
        const auto explore = [](Move move) { return HostEvent{Kind::Explore, 0, move}; };
        switch (key.scancode) {
            case SDL_SCANCODE_LEFT:
                return explore(isShift ? Move::SecondBack : Move::StepBack);
            case SDL_SCANCODE_RIGHT:
                return explore(isShift ? Move::SecondOn : Move::StepOn);
            case SDL_SCANCODE_PAGEUP:
                return explore(Move::BarBack);
            case SDL_SCANCODE_PAGEDOWN:
                return explore(Move::BarOn);
            case SDL_SCANCODE_HOME:
                return isRepeat ? HostEvent{} : explore(Move::PassStart);
            case SDL_SCANCODE_END:
                return isRepeat ? HostEvent{} : explore(Move::PassEnd);
            default:
                break;
        }
    }
    if (!isBufferedKey(key.scancode)) {
        return {};
    }
    const auto character = static_cast<std::uint16_t>(key.sym & 0x7F);
    return {Kind::BiosKey, static_cast<std::uint16_t>(key.scancode << 8 | character)};
}

}  // namespace platform
