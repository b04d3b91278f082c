// The window system on Windows: a window closed from outside arrives as SDL's close event, and
// the desktop is always there to go fullscreen on.
#include <SDL2/SDL.h>

#include "platform/sdl/window_system.h"

namespace platform {

const char* preferredVideoDrivers() {
    return nullptr;
}

void watchWindowSystem(SDL_Window*) {}

bool isWindowGone(SDL_Window*) {
    return false;
}

bool hasWindowManager(SDL_Window*) {
    return true;
}

bool takeWindowSystemFailure() {
    return false;
}

void destroyWindow(SDL_Window* window) {
    SDL_DestroyWindow(window);
}

}  // namespace platform
