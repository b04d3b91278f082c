// The window back end: wall-clock time, a window refreshed at the display's rate from the page
// the start register selects, the keyboard as a BIOS ring, and SDL audio for the card.
#include "platform/sdl/sdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/headless/files.h"

namespace platform {
namespace {

// Set by the X error handler, which has no way to reach the platform: an X request failed,
// most likely because the window was destroyed from outside (xdotool windowclose). Xlib's own
// handler would end the process with status 1 and no end screen.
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

// Whether the window was destroyed from outside. SDL waits for a window it shows to appear on
// screen, or one it hides to leave it, which a destroyed one never does.
bool isXWindowGone(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XWindowAttributes attributes{};
    return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0;
}

// Whether a window manager runs on the window's X display: it names its window on the root.
bool hasWindowManager(Display* display) {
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

constexpr int Width = ScreenWidth;
constexpr int Height = ScreenHeight;
// The 320x240 mode scans at 60 frames a second; the window shows a page at that rate.
constexpr std::int64_t RefreshNs = NsPerSecond / 60;
constexpr int AudioBufferFrames = 512;  // about 12 ms at 44100 Hz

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

// True when the renderer is OpenGL drawn by one of Mesa's software rasterisers, as an X server
// without a screen offers. Scaling the picture up through them costs a few milliseconds of the
// demo's own processor at every refresh, a sixth or more of the unpaced rate.
bool isSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 ||
        std::string_view(info.name).substr(0, 6) != "opengl" ||
        SDL_GL_GetCurrentContext() == nullptr) {
        return false;
    }
    // glGetString(GL_RENDERER), from the context SDL made current for the renderer.
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GlRendererName = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString == nullptr ? nullptr : getString(GlRendererName);
    if (name == nullptr) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(name));
    for (const std::string_view rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (text.find(rasteriser) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// One row of the page into a row of the window: each pixel `scale` wide from column `left`
// on, cut to the row's width (`left` is negative when the window is narrower than the page).
void expandRow(const std::uint8_t* source, const std::uint32_t (&colours)[256], int scale, int left,
               std::span<std::uint32_t> row) {
    const int rowWidth = static_cast<int>(row.size());
    for (int sourceX = 0; sourceX < Width; ++sourceX) {
        const std::uint32_t colour = colours[source[sourceX]];
        const int start = left + sourceX * scale;
        const int end = std::min(rowWidth, start + scale);
        for (int x = std::max(0, start); x < end; ++x) {
            row[static_cast<std::size_t>(x)] = colour;
        }
    }
}

}  // namespace

SdlPlatform::SdlPlatform(const HostOptions& options)
    : HostPlatform(options), start_(std::chrono::steady_clock::now()) {}

std::unique_ptr<SdlPlatform> SdlPlatform::open(const HostOptions& options, std::string& error) {
    std::unique_ptr<SdlPlatform> platform(new SdlPlatform(options));
    if (!platform->create(error)) {
        return nullptr;
    }
    return platform;
}

bool SdlPlatform::create(std::string& error) {
    // SIGINT and SIGTERM are ours: they put a key in the buffer like any other way out.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a Wayland session, probing for one only prints the library's complaint before
    // our own line; X11 and the console's KMS/DRM are still tried.
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    videoInitialised_ = true;
    // Without a display SDL falls back to drivers that show nothing; only a driver asked for
    // by name (as the tests do) may be one of those.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && (driver == "offscreen" || driver == "dummy")) {
        error = "no display found";
        return false;
    }
    const int displays = SDL_GetNumVideoDisplays();
    if (options_.display >= displays) {
        error = "there is no display " + std::to_string(options_.display) + " (" +
                std::to_string(displays) + " found)";
        return false;
    }
    const int position = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(options_.display));
    window_ = SDL_CreateWindow("Starwake", position, position, Width * options_.scale,
                               Height * options_.scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    Display* xDisplay = xDisplayOf(window_);
    if (xDisplay != nullptr) {
        XSetErrorHandler(onXError);
    }
    usesDesktopFullscreen_ = hasWindowManager(xDisplay);
    scale_ = 0;
    fitWindow(false);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr && driver == "x11" && isSoftwareGl(renderer_) &&
        SDL_BYTESPERPIXEL(SDL_GetWindowPixelFormat(window_)) == 4) {
        // The picture goes straight into the window's memory instead, which SDL hands to the
        // X server in shared memory; the hint keeps SDL from putting it through GL again.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        const SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface != nullptr && surface->format->BytesPerPixel == 4) {
            drawsIntoSurface_ = true;
            return true;
        }
        // No such memory after all: GL it is.
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    // Whole-number scaling, letterboxed in whatever size the window takes.
    if (SDL_RenderSetLogicalSize(renderer_, Width, Height) != 0 ||
        SDL_RenderSetIntegerScale(renderer_, SDL_TRUE) != 0) {
        error = SDL_GetError();
        return false;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 Width, Height);
    if (texture_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

SdlPlatform::~SdlPlatform() {
    closeAudio();
    if (audioInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // A window destroyed from outside is left alone, and so is the video SDL would tear down
    // with it: SDL hides a window before destroying it and waits for it to leave the screen,
    // which a destroyed one never does. The X server frees what is left as the process ends.
    if (window_ != nullptr && isXWindowGone(window_)) {
        return;
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        Display* xDisplay = xDisplayOf(window_);
        SDL_DestroyWindow(window_);
        // Should the window go just now, the error reaches our handler here and not Xlib's
        // own, which SDL puts back as it closes the display and which ends the process.
        if (xDisplay != nullptr) {
            XSync(xDisplay, False);
        }
    }
    if (videoInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Quit();
}

std::int64_t SdlPlatform::nowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

void SdlPlatform::service() {
    collectHostEvents();
    flushCardTrace();
    // Asking the window system for new events costs microseconds, a tenth of an unpaced frame,
    // so that happens once a refresh; what SDL has queued already is taken at every poll.
    const std::int64_t now = nowNs();
    const bool isRefreshDue = now >= nextRefreshNs_;
    if (isRefreshDue) {
        SDL_PumpEvents();
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handleEvent(event);
    }
    if (XRequestFailed.exchange(false)) {
        putKey(EscKey);  // the window is gone: a close, with the end screen
    }
    if (isRefreshDue) {
        present();
        nextRefreshNs_ = std::max(nextRefreshNs_ + RefreshNs, now);
        updateTitle();
    }
    if (isPaused_.load(std::memory_order_relaxed)) {
        waitWhilePaused();
    }
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        putKey(EscKey);
        return;
    }
    if (event.type != SDL_KEYDOWN) {
        return;
    }
    const SDL_Keysym& key = event.key.keysym;
    const bool isAlt = (key.mod & KMOD_ALT) != 0;
    if (isAlt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
        if (event.key.repeat == 0) {
            toggleFullscreen();
        }
        return;
    }
    if (isAlt && key.scancode == SDL_SCANCODE_S) {
        if (event.key.repeat == 0) {
            saveScreenshot();
        }
        return;
    }
    const bool isPaused = isPaused_.load(std::memory_order_relaxed);
    if (key.scancode == SDL_SCANCODE_PAUSE) {
        if (event.key.repeat == 0) {
            setPaused(!isPaused);
        }
        return;
    }
    if (!isBufferedKey(key.scancode)) {
        return;
    }
    if (isPaused) {
        setPaused(false);  // the key that goes on is swallowed
        return;
    }
    const auto character = static_cast<std::uint16_t>(key.sym & 0x7F);
    putKey(static_cast<std::uint16_t>(key.scancode << 8 | character));
}

void SdlPlatform::waitWhilePaused() {
    while (isPaused_.load(std::memory_order_relaxed)) {
        collectHostEvents();
        flushCardTraceToDisk();
        if (XRequestFailed.exchange(false)) {
            putKey(EscKey);
        }
        if (hasKeyInRing()) {
            setPaused(false);  // a close or a signal: the demo ends with its end screen
            break;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(RefreshNs / 1'000'000)) != 0) {
            handleEvent(event);
        }
        if (nowNs() >= nextRefreshNs_) {
            present();
            nextRefreshNs_ = nowNs() + RefreshNs;
        }
    }
}

void SdlPlatform::setPaused(bool paused) {
    // The audio thread reads both under the device's lock: no callback sees half a change.
    lockAudio();
    if (paused) {
        pauseStartNs_ = nowNs();
    } else {
        pausedNs_.fetch_add(nowNs() - pauseStartNs_, std::memory_order_release);
    }
    isPaused_.store(paused, std::memory_order_release);
    unlockAudio();
    nextTitleNs_ = 0;
    updateTitle();
}

void SdlPlatform::updateTitle() {
    const std::int64_t now = machineNs();
    const bool isPaused = isPaused_.load(std::memory_order_relaxed);
    if (!isPaused && now < nextTitleNs_) {
        return;
    }
    if (!isPaused && nextTitleNs_ != 0) {
        // The rate over the last second of the machine's time.
        titleFps_ = static_cast<double>(framesShown() - framesAtTitle_) * NsPerSecond /
                    static_cast<double>(now - nextTitleNs_ + NsPerSecond);
    }
    if (!isPaused) {
        framesAtTitle_ = framesShown();
        nextTitleNs_ = now + NsPerSecond;
    }
    char title[96];
    if (pass_ == 0) {
        std::snprintf(title, sizeof title, "Starwake%s", isPaused ? " - paused" : "");
    } else {
        std::snprintf(title, sizeof title, "Starwake - pass %u - %.1f fps%s", pass_, titleFps_,
                      isPaused ? " - paused" : "");
    }
    SDL_SetWindowTitle(window_, title);
}

void SdlPlatform::passStarting(std::uint32_t pass) {
    HostPlatform::passStarting(pass);
    pass_ = pass;
}

void SdlPlatform::toggleFullscreen() {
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
    SDL_ShowCursor(isFullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    nextRefreshNs_ = 0;
}

void SdlPlatform::saveScreenshot() {
    if (video() == nullptr) {
        return;
    }
    // The next free number: a file that is there already is never written over.
    char name[32];
    for (int number = 1; number <= 9999; ++number) {
        std::snprintf(name, sizeof name, "starwake-%04d.png", number);
        struct stat info {};
        if (::stat(name, &info) != 0 && errno == ENOENT) {
            std::string error;
            if (writeIndexedPng(name, video()->shownFrame(), error)) {
                std::fprintf(stderr, "starwake: saved %s\n", name);
            } else {
                std::fprintf(stderr, "starwake: cannot save %s: %s\n", name, error.c_str());
            }
            return;
        }
    }
    std::fprintf(stderr,
                 "starwake: cannot save a screenshot: starwake-0001.png to "
                 "starwake-9999.png are all taken\n");
}

void SdlPlatform::fitWindow(bool isShown) {
    SDL_Rect usable{0, 0, 0, 0};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (isShown && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
        top = left = bottom = right = 0;  // no window manager: no decorations
    }
    const int fits = fittingScale(usable.w, usable.h, left + right, top + bottom);
    const int wanted = options_.isScaleGiven ? options_.scale : fits;
    const int scale = std::min(wanted, fits);
    if (isShown && options_.isScaleGiven && scale < options_.scale && !hasNotedScale_) {
        std::fprintf(stderr, "starwake: --scale %d does not fit the display (%dx%d); using %d\n",
                     options_.scale, usable.w, usable.h, scale);
        hasNotedScale_ = true;
    }
    if (scale == scale_ && isShown) {
        return;
    }
    scale_ = scale;
    SDL_SetWindowSize(window_, Width * scale, Height * scale);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

void SdlPlatform::present() {
    if (!isDisplayOn() || video() == nullptr) {
        return;
    }
    const ShownFrame frame = video()->shownFrame();
    if (frame.pixels.size() < static_cast<std::size_t>(ScreenPixels)) {
        return;
    }
    if (drawsIntoSurface_) {
        presentIntoSurface(frame);
    } else {
        presentThroughRenderer(frame);
    }
}

void SdlPlatform::presentThroughRenderer(const ShownFrame& frame) {
    const Colours widened = widenPalette(frame.palette);
    std::uint32_t colours[PaletteEntries];
    for (int i = 0; i < PaletteEntries; ++i) {
        const Rgb8 colour = widened[static_cast<std::size_t>(i)];
        colours[i] = 0xFF000000u | std::uint32_t{colour.red} << 16 |
                     std::uint32_t{colour.green} << 8 | colour.blue;
    }
    const std::uint8_t* pixels = frame.pixels.data();
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) != 0) {
        SDL_Log("starwake: cannot lock the window's texture: %s", SDL_GetError());
        return;
    }
    // A locked texture is write-only: every pixel of every row is written.
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch);
        const std::uint8_t* source = pixels + y * Width;
        for (int x = 0; x < Width; ++x) {
            row[x] = colours[source[x]];
        }
    }
    SDL_UnlockTexture(texture_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

void SdlPlatform::presentIntoSurface(const ShownFrame& frame) {
    // SDL makes a new surface when the window's size changes, so it is asked for every time.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        SDL_Log("starwake: cannot get the window's pixels: %s", SDL_GetError());
        return;
    }
    const Colours widened = widenPalette(frame.palette);
    std::uint32_t colours[PaletteEntries];
    for (int i = 0; i < PaletteEntries; ++i) {
        const Rgb8 colour = widened[static_cast<std::size_t>(i)];
        colours[i] = SDL_MapRGB(surface->format, colour.red, colour.green, colour.blue);
    }
    const std::uint8_t* pixels = frame.pixels.data();
    // Whole-number scaling, centred between black bars: where SDL's renderer puts the picture
    // with a logical size and integer scale. A window smaller than the page cuts it.
    const int scale = std::max(1, std::min(surface->w / Width, surface->h / Height));
    const int left = (surface->w - Width * scale) / 2;
    const int top = (surface->h - Height * scale) / 2;
    const int right = left + Width * scale;
    const int bottom = top + Height * scale;
    const SDL_Rect bars[] = {{0, 0, surface->w, top},
                             {0, bottom, surface->w, surface->h - bottom},
                             {0, top, left, Height * scale},
                             {right, top, surface->w - right, Height * scale}};
    for (const SDL_Rect& bar : bars) {
        if (SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0)) != 0) {
            SDL_Log("starwake: cannot clear the window's borders: %s", SDL_GetError());
        }
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        SDL_Log("starwake: cannot lock the window's pixels: %s", SDL_GetError());
        return;
    }
    const auto rowAt = [&](int y) {
        return std::span<std::uint32_t>(
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                             static_cast<std::ptrdiff_t>(y) * surface->pitch),
            static_cast<std::size_t>(surface->w));
    };
    const int firstRow = std::max(0, top);
    const int firstColumn = std::max(0, left);
    const int columns = std::min(surface->w, right) - firstColumn;
    // Invariant: the page's row (y - top) / scale is already in the window's row y - 1 unless
    // y starts that page row's band of `scale` rows (or the visible part).
    for (int y = firstRow; y < std::min(surface->h, bottom); ++y) {
        if (y == firstRow || (y - top) % scale == 0) {
            expandRow(pixels + (y - top) / scale * Width, colours, scale, left, rowAt(y));
        } else {
            std::memcpy(rowAt(y).data() + firstColumn, rowAt(y - 1).data() + firstColumn,
                        static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
        }
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    if (SDL_UpdateWindowSurface(window_) != 0) {
        SDL_Log("starwake: cannot show the window's pixels: %s", SDL_GetError());
    }
}

void SdlPlatform::restIfWaiting() {
    if (++pollsSinceFrame_ > 1) {
        SDL_Delay(1);
    }
}

std::uint32_t SdlPlatform::biosTicks() {
    service();
    restIfWaiting();
    const std::int64_t now = machineNs();
    noteTickRead(now);
    return biosTicksAt(now);
}

bool SdlPlatform::isKeyWaiting() {
    service();
    restIfWaiting();
    return hasKeyInRing();
}

void SdlPlatform::displayChanged(DisplayState state) {
    if (state == DisplayState::On && isXWindowGone(window_)) {
        putKey(EscKey);  // closed before it was shown: the demo ends at its first look
    } else if (state == DisplayState::On) {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        // The decorations are known once the window manager has framed the window.
        for (int wait = 0; wait < 20 && usesDesktopFullscreen_; ++wait) {
            SDL_PumpEvents();
            int top = 0;
            if (SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) == 0 &&
                top > 0) {
                break;
            }
            SDL_Delay(5);
        }
        fitWindow(true);
        if (options_.fullscreen && !isFullscreen_) {
            toggleFullscreen();
        }
        nextRefreshNs_ = 0;
    } else if (!isXWindowGone(window_)) {
        SDL_HideWindow(window_);  // a destroyed one would keep the end screen waiting for ever
    }
    service();
}

void SdlPlatform::pageShown(const ShownFrame&) {
    pollsSinceFrame_ = 0;
    const std::uint32_t frame = countShownFrame();
    const std::optional<std::int64_t> end = shownFrameEndNs();
    service();
    if (end) {
        // Wait for the frame's end on the pacing clock, showing the screen at each refresh
        // (on the wall clock) meanwhile. The pacing clock runs at the wall clock's rate.
        for (std::int64_t now = pacingClockNs(); now < *end; now = pacingClockNs()) {
            const std::int64_t untilRefresh = nextRefreshNs_ - nowNs();
            std::this_thread::sleep_for(std::chrono::nanoseconds(
                std::clamp<std::int64_t>(std::min(*end - now, untilRefresh), 0, RefreshNs)));
            service();
        }
    }
    deliverStopKey(frame);
}

std::int64_t SdlPlatform::pacingClockNs() {
    if (audioDevice_ == 0) {
        return machineNs();
    }
    const std::int64_t offset = cardClockOffsetNs_.load(std::memory_order_acquire);
    lastPacingNs_ = std::max(lastPacingNs_, machineNs() - offset);
    return lastPacingNs_;
}

void SdlPlatform::audioCallback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlPlatform*>(user);
    const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(std::int16_t));
    if (self->isPaused_.load(std::memory_order_acquire)) {
        // The machine stands still: the card neither mixes nor times.
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        return;
    }
    self->cardClockOffsetNs_.store(self->machineNs() - audioFramesToNs(self->framesMixed_),
                                   std::memory_order_release);
    self->audio_->renderAudio(samples);
    scaleVolume(samples, self->options_.volumePercent);
    self->framesMixed_ += static_cast<std::int64_t>(samples.size() / 2);
}

bool SdlPlatform::openAudio(AudioSource& source) {
    if (options_.noSound) {
        return false;
    }
    if (!audioInitialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SDL_Log("starwake: no audio: %s", SDL_GetError());
            return false;
        }
        audioInitialised_ = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = AudioRateHz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = AudioBufferFrames;
    wanted.callback = audioCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts if the device wants another format, so the card's
    // output is always 44100 Hz 16-bit stereo.
    audioDevice_ =
        SDL_OpenAudioDevice(options_.audioDevice.empty() ? nullptr : options_.audioDevice.c_str(),
                            0, &wanted, &obtained, 0);
    if (audioDevice_ == 0) {
        SDL_Log("starwake: no audio device: %s", SDL_GetError());
        return false;
    }
    audio_ = &source;
    cardClockOffsetNs_.store(machineNs(), std::memory_order_relaxed);
    SDL_PauseAudioDevice(audioDevice_, 0);
    return true;
}

bool SdlPlatform::hasAudioDevice() {
    if (options_.audioDevice.empty() || options_.noSound) {
        return true;
    }
    if (!audioInitialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "starwake: no audio: %s\n", SDL_GetError());
            return false;
        }
        audioInitialised_ = true;
    }
    const int count = SDL_GetNumAudioDevices(0);
    std::string names;
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name == nullptr) {
            continue;
        }
        if (options_.audioDevice == name) {
            return true;
        }
        names += std::string(names.empty() ? "" : ", ") + quote(name);
    }
    std::fprintf(stderr, "starwake: no audio device is called %s; there are: %s\n",
                 quote(options_.audioDevice).c_str(), names.empty() ? "none" : names.c_str());
    return false;
}

void SdlPlatform::closeAudio() {
    if (audioDevice_ != 0) {
        SDL_CloseAudioDevice(audioDevice_);
        audioDevice_ = 0;
        audio_ = nullptr;
    }
}

void SdlPlatform::lockAudio() {
    if (audioDevice_ != 0) {
        SDL_LockAudioDevice(audioDevice_);
    }
}

void SdlPlatform::unlockAudio() {
    if (audioDevice_ != 0) {
        SDL_UnlockAudioDevice(audioDevice_);
    }
}

}  // namespace platform
