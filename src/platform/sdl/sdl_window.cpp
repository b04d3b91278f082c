#include "platform/sdl/sdl_window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/sdl/x11_probe.h"
#include "platform/video.h"

namespace platform {
namespace {

// The window's scale until it is fitted, without --scale; it keeps it where the display's size
// cannot be had.
constexpr int UnfittedScale = 3;

}  // namespace

bool SdlWindow::create(std::string& error) {
    // SIGINT and SIGTERM are ours: they put a key in the buffer like any other way out.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a Wayland session, probing for one only prints the library's complaint before
    // our own line; X11 and the console's KMS/DRM are still tried.
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr &&
        preferredVideoDrivers() != nullptr) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, preferredVideoDrivers());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    isVideoInitialised_ = true;
    // Without a display SDL falls back to drivers that show nothing; only a driver asked for
    // by name (as the tests do) may be one of those.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && (driver == "offscreen" || driver == "dummy")) {
        error = "no display found";
        return false;
    }
    const int displays = SDL_GetNumVideoDisplays();
    if (options_.display >= displays) {
        error = "there is no display " + std::to_string(options_.display) + "; --display takes ";
        for (int i = 0; i < displays; ++i) {
            SDL_Rect bounds{0, 0, 0, 0};
            SDL_GetDisplayBounds(i, &bounds);
            const char* name = SDL_GetDisplayName(i);
            error += (i == 0              ? ""
                      : i + 1 == displays ? " or "
                                          : ", ") +
                     std::to_string(i) + " (" + std::to_string(bounds.w) + "x" +
                     std::to_string(bounds.h) +
                     (name != nullptr ? std::string(", ") + name : std::string()) + ")";
        }
        return false;
    }
    const int position = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(options_.display));
    const int scale = options_.scale.value_or(UnfittedScale);
    window_ = SDL_CreateWindow("Starwake", position, position, ScreenWidth * scale,
                               ScreenHeight * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    watchXErrors(window_);
    usesDesktopFullscreen_ = hasWindowManager(window_);
    fit(false);
    return true;
}

SdlWindow::~SdlWindow() {
    if (isAbandoned_) {
        return;
    }
    if (window_ != nullptr) {
        destroyWindow(window_);
    }
    if (isVideoInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Quit();
}

bool SdlWindow::isGone() const {
    return window_ != nullptr && isXWindowGone(window_);
}

void SdlWindow::show() {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    // The decorations are known once the window manager has framed the window, which on a
    // busy machine takes a while: up to 300 ms.
    for (int wait = 0; wait < 60 && usesDesktopFullscreen_; ++wait) {
        SDL_PumpEvents();
        int top = 0;
        if (SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) == 0 && top > 0) {
            break;
        }
        SDL_Delay(5);
    }
    refreshesUntilFramed_ = usesDesktopFullscreen_ ? 120 : 0;  // two seconds of refreshes
    fit(true);
    if (options_.fullscreen && !isFullscreen_) {
        toggleFullscreen();
    }
}

void SdlWindow::fitOnceFramed() {
    if (refreshesUntilFramed_ <= 0 || isFullscreen_) {
        return;
    }
    int top = 0;
    const bool isFramed =
        SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) == 0 && top > 0;
    if (isFramed || --refreshesUntilFramed_ == 0) {
        // Framed at last, or never: the size and the note as they will stay.
        refreshesUntilFramed_ = 0;
        fit(true);
    }
}

void SdlWindow::hide() {
    SDL_HideWindow(window_);
}

void SdlWindow::fit(bool isShown) {
    SDL_Rect usable{0, 0, 0, 0};
    const int monitor = std::max(0, SDL_GetWindowDisplayIndex(window_));
    if (SDL_GetDisplayUsableBounds(monitor, &usable) != 0) {
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (isShown && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
        top = left = bottom = right = 0;  // no window manager: no decorations
    }
    // A window manager's frame not there yet: fitted again when it is (fitOnceFramed).
    const bool isAwaitingFrame = isShown && refreshesUntilFramed_ > 0 && top <= 0;
    if (!isAwaitingFrame) {
        refreshesUntilFramed_ = 0;
    }
    const int fits = fittingScale(usable.w, usable.h, left + right, top + bottom);
    const int wanted = options_.scale.value_or(fits);
    const int scale = std::min(wanted, fits);
    if (isShown && options_.scale && scale < *options_.scale && !hasNotedScale_ &&
        !isAwaitingFrame) {
        std::fprintf(stderr, "starwake: --scale %d does not fit the display (%dx%d); using %d\n",
                     *options_.scale, usable.w, usable.h, scale);
        hasNotedScale_ = true;
    }
    scale_ = scale;
    const int width = ScreenWidth * scale;
    const int height = ScreenHeight * scale;
    SDL_SetWindowSize(window_, width, height);
    // Centred by hand, frame included: SDL centres a window by the size it knew before, which
    // for a window not shown yet is the size it was made with, so an enlarged one would hang
    // off the bottom and the right of the display.
    const int x = usable.x + left + std::max(0, usable.w - left - right - width) / 2;
    const int y = usable.y + top + std::max(0, usable.h - top - bottom - height) / 2;
    SDL_SetWindowPosition(window_, x, y);
}

void SdlWindow::toggleFullscreen() {
    if (!isFullscreen_) {
        SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    }
    isFullscreen_ = !isFullscreen_;
    if (usesDesktopFullscreen_) {
        if (SDL_SetWindowFullscreen(window_, isFullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) !=
            0) {
            SDL_Log("starwake: cannot change to or from fullscreen: %s", SDL_GetError());
        }
    } else {
        // No window manager to ask: the window covers its display itself, without a border.
        SDL_Rect bounds{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0) {
            SDL_Log("starwake: cannot find the display's size: %s", SDL_GetError());
            isFullscreen_ = false;
            return;
        }
        SDL_SetWindowBordered(window_, isFullscreen_ ? SDL_FALSE : SDL_TRUE);
        if (isFullscreen_) {
            SDL_SetWindowPosition(window_, bounds.x, bounds.y);
            SDL_SetWindowSize(window_, bounds.w, bounds.h);
        } else {
            SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
            SDL_SetWindowPosition(window_, windowedX_, windowedY_);
        }
    }
    if (SDL_ShowCursor(isFullscreen_ ? SDL_DISABLE : SDL_ENABLE) < 0) {
        SDL_Log("starwake: cannot show or hide the mouse pointer: %s", SDL_GetError());
    }
}

void SdlWindow::updateTitle(const ScreenView& view, bool isPauseChange) {
    if (isPauseChange) {
        nextTitleNs_ = 0;
    }
    const std::int64_t now = view.machineNs;
    if (!view.isPaused && now < nextTitleNs_) {
        return;
    }
    if (!view.isPaused && nextTitleNs_ != 0) {
        // The rate over the last second of the machine's time.
        titleFps_ = static_cast<double>(view.framesShown - framesAtTitle_) * NsPerSecond /
                    static_cast<double>(now - nextTitleNs_ + NsPerSecond);
    }
    if (!view.isPaused) {
        framesAtTitle_ = view.framesShown;
        nextTitleNs_ = now + NsPerSecond;
    }
    char paused[48] = "";
    if (view.isPaused && view.shownFrame != 0) {
        std::snprintf(paused, sizeof paused, " - paused at frame %u", view.shownFrame);
    } else if (view.isPaused) {
        std::snprintf(paused, sizeof paused, " - paused");
    }
    if (view.speedLog2 != 0) {
        const std::size_t used = std::strlen(paused);
        std::snprintf(paused + used, sizeof paused - used, " - %s%dx",
                      view.speedLog2 < 0 ? "1/" : "",
                      1 << (view.speedLog2 < 0 ? -view.speedLog2 : view.speedLog2));
    }
    char title[128];
    if (view.pass == 0) {
        std::snprintf(title, sizeof title, "Starwake%s", paused);
    } else {
        std::snprintf(title, sizeof title, "Starwake - pass %u - %.1f fps%s", view.pass, titleFps_,
                      paused);
    }
    SDL_SetWindowTitle(window_, title);
}

}  // namespace platform
