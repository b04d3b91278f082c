#include "platform/sdl/x11_probe.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// Set by the X error handler, which has no way to reach the machine.
std::atomic<bool> XRequestFailed{false};

int onXError(Display*, XErrorEvent*) {
    XRequestFailed.store(true);
    return 0;
}

// The connection to the X server is gone (the server ended, or the client was killed, as
// xkill does). Xlib would end the process once these return, without the end screen or the
// summary; with an exit handler that returns, it marks the display dead and every later call
// on it returns at once, so the demo can end as a close ends it.
std::atomic<bool> XConnectionLost{false};

int onXConnectionLost(Display*) {
    XConnectionLost.store(true);
    return 0;
}

// Set while the main thread is inside an SDL call that waits for the X server's answer.
std::atomic<bool> IsWaitingOnX{false};

// A connection lost inside such a wait leaves Xlib's wait loop spinning for ever: it looks for
// an answer in a queue that no longer fills. That one case cannot end as a close; the program
// is ended after a short time, with the reason, as Xlib itself would have ended it.
void endIfStuckInXWait() {
    constexpr auto Look = std::chrono::milliseconds(100);
    constexpr int StuckLooks = 20;
    int stuck = 0;
    for (int look = 0; look < 5 * StuckLooks; ++look) {
        std::this_thread::sleep_for(Look);
        stuck = IsWaitingOnX.load() ? stuck + 1 : 0;
        if (stuck >= StuckLooks) {
            std::fprintf(stderr,
                         "starwake: the X connection was lost while the window system "
                         "was being waited for\n");
            std::_Exit(1);
        }
    }
}

void stayAfterConnectionLost(Display*, void*) {
    if (!XConnectionLost.exchange(true)) {
        std::thread(endIfStuckInXWait).detach();
    }
}

// The window's X11 information, or false on another video driver.
bool x11InfoOf(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

Display* xDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    return x11InfoOf(window, info) ? info.info.x11.display : nullptr;
}

}  // namespace

void watchXErrors(SDL_Window* window) {
    if (Display* display = xDisplayOf(window)) {
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onXConnectionLost);
        XSetIOErrorExitHandler(display, stayAfterConnectionLost, nullptr);
    }
}

bool isXConnectionLost() {
    return XConnectionLost.load();
}

XServerWait::XServerWait() {
    IsWaitingOnX.store(true);
}

XServerWait::~XServerWait() {
    IsWaitingOnX.store(false);
}

bool takeXRequestFailure() {
    return XRequestFailed.exchange(false);
}

bool isXWindowGone(SDL_Window* window) {
    if (isXConnectionLost()) {
        return true;
    }
    SDL_SysWMinfo info;
    if (!x11InfoOf(window, info)) {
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

void destroyWindow(SDL_Window* window) {
    Display* display = xDisplayOf(window);
    SDL_DestroyWindow(window);
    if (display != nullptr) {
        XSync(display, False);
    }
}

}  // namespace platform
