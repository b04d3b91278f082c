/*
 * Asks Xlib what SDL does not tell about a window, through the display and window id that SDL
 * hands out. Failed requests set one flag for the whole process, which takeXRequestFailure reads
 * and clears. watchXErrors has to come first, or a request on a destroyed window ends the process.
 */
#include "platform/sdl/x11_probe.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace platform {
namespace {

// Set by the X error handler, which has no way to reach the machine.
std::atomic<bool> XRequestFailed{false};

int onXError(Display*, XErrorEvent*) {
    XRequestFailed.store(true);
    return 0;
}

// The window's X11 information, or false on another video driver.
bool x11InfoOf(SDL_Window* window, SDL_SysWMinfo& info) {
    // SDL checks this version before it fills in the rest.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

Display* xDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    return x11InfoOf(window, info) ? info.info.x11.display : nullptr;
}

}  // namespace

const char* preferredVideoDrivers() {
    return "x11,KMSDRM";
}

void watchXErrors(SDL_Window* window) {
    if (xDisplayOf(window) != nullptr) {
        XSetErrorHandler(onXError);
    }
}

bool takeXRequestFailure() {
    return XRequestFailed.exchange(false);
}

bool isXWindowGone(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11InfoOf(window, info)) {
        return false;
    }
    XWindowAttributes attributes{};
    // Zero means the request failed; its error also passes through onXError, so the flag is left
    // set for takeXRequestFailure.
    return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0;
}

bool hasWindowManager(SDL_Window* window) {
    Display* xDisplay = xDisplayOf(window);
    if (xDisplay == nullptr) {
        return true;  // not X11: the system's own fullscreen it is
    }
    // True looks the atom up without creating it, so None means no client has named it yet.
    const Atom check = XInternAtom(xDisplay, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success, but with type None.
    const int status = XGetWindowProperty(xDisplay, DefaultRootWindow(xDisplay), check, 0, 1, False,
                                          AnyPropertyType, &type, &format, &items, &after, &data);
    if (data != nullptr) {
        XFree(data);
    }
    return status == Success && type != None && items > 0;
}

void destroyWindow(SDL_Window* window) {
    // Fetched first, as a destroyed window can no longer be asked.
    Display* xDisplay = xDisplayOf(window);
    SDL_DestroyWindow(window);
    if (xDisplay != nullptr) {
        XSync(xDisplay, False);
    }
}

}  // namespace platform
