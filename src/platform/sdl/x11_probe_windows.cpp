// On Windows a window closed from outside arrives as SDL's close event, and the desktop is
// always there to go fullscreen on: nothing to probe.
#include <SDL2/SDL.h>

#include "platform/sdl/x11_probe.h"

namespace platform {

const char* preferredVideoDrivers() {
    return nullptr;
}

void watchXErrors(SDL_Window*) {}

bool takeXRequestFailure() {
    return false;
}

bool isXWindowGone(SDL_Window*) {
    return false;
}

bool hasWindowManager(SDL_Window*) {
    return true;
}

void destroyWindow(SDL_Window* window) {
    SDL_DestroyWindow(window);
}

}  // namespace platform
