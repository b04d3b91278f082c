// What the window back end asks of the window system under SDL: on X11, whether the window was
// destroyed from outside and whether a window manager frames it; on Windows the system answers
// both by itself.
#pragma once

struct SDL_Window;

namespace platform {

// The video drivers to try, in order, when the user names none; null: SDL's own order.
const char* preferredVideoDrivers();
// Starts noticing failed requests on the window's display (see takeWindowSystemFailure).
void watchWindowSystem(SDL_Window* window);
// Whether the window was destroyed from outside. SDL waits for a window it shows to appear on
// screen, or one it hides to leave it, which a destroyed one never does.
bool isWindowGone(SDL_Window* window);
// Whether a window manager frames the window, so that it can go fullscreen on the desktop.
bool hasWindowManager(SDL_Window* window);
// Whether a request on the window failed since the last call: the window is most likely gone.
bool takeWindowSystemFailure();
// Destroys the window, taking any failure that causes as ours.
void destroyWindow(SDL_Window* window);

}  // namespace platform
