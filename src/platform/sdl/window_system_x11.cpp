// The window system under X11: a window destroyed from outside (xdotool windowclose) shows
// only as failed requests, and fullscreen on the desktop needs a window manager.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

#include "platform/sdl/window_system.h"

namespace platform {
namespace {

// Set by the X error handler, which has no way to reach the platform: an X request failed,
// most likely because the window was destroyed from outside. Xlib's own handler would end the
// process with status 1 and no end screen.
std::atomic<bool> XRequestFailed{false};

int onXError(Display*, XErrorEvent*) {
    XRequestFailed.store(true);
    return 0;
}

// The X display under the window, or null on another video driver.
Display* xDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

}  // namespace

const char* preferredVideoDrivers() {
    return "x11,KMSDRM";
}

void watchWindowSystem(SDL_Window* window) {
    if (xDisplayOf(window) != nullptr) {
        XSetErrorHandler(onXError);
    }
}

bool isWindowGone(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XWindowAttributes attributes{};
    return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0;
}

bool hasWindowManager(SDL_Window* window) {
    Display* display = xDisplayOf(window);
    if (display == nullptr) {
        return true;  // not X11: the system's own fullscreen it is
    }
    // A window manager names its window on the root.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          AnyPropertyType, &type, &format, &items, &after, &data);
    if (data != nullptr) {
        XFree(data);
    }
    return status == Success && type != None && items > 0;
}

bool takeWindowSystemFailure() {
    return XRequestFailed.exchange(false);
}

void destroyWindow(SDL_Window* window) {
    Display* display = xDisplayOf(window);
    SDL_DestroyWindow(window);
    // Should the window go just now, the error reaches our handler here and not Xlib's own,
    // which SDL puts back as it closes the display and which ends the process.
    if (display != nullptr) {
        XSync(display, False);
    }
}

}  // namespace platform
