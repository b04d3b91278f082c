// The window back end: wall-clock time, a window refreshed at the display's rate from the page
// the start register selects, the keyboard as a BIOS ring, and SDL audio for the card.
#include "platform/sdl/sdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string_view>
#include <thread>

namespace platform {
namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int PagePixels = Width * Height;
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

void renderFromCallback(void* user, Uint8* stream, int length) {
    auto* source = static_cast<AudioSource*>(user);
    source->renderAudio(
        std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                static_cast<std::size_t>(length) / sizeof(std::int16_t)));
}

}  // namespace

SdlPlatform::SdlPlatform(const HostOptions& options)
    : HostPlatform(options),
      pacing_(pacingFor(options)),
      start_(std::chrono::steady_clock::now()) {}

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
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (options_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_ = SDL_CreateWindow("Starwake", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               Width * options_.scale, Height * options_.scale, flags);
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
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
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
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
    collectSignalKey();
    // Asking the window system for new events costs microseconds, a tenth of an unpaced frame,
    // so that happens once a refresh; what SDL has queued already is taken at every poll.
    const std::int64_t now = nowNs();
    const bool isRefreshDue = now >= nextRefreshNs_;
    if (isRefreshDue) {
        SDL_PumpEvents();
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (event.type == SDL_QUIT) {
            putKey(EscKey);
        } else if (event.type == SDL_KEYDOWN && isBufferedKey(event.key.keysym.scancode)) {
            const auto character = static_cast<std::uint16_t>(event.key.keysym.sym & 0x7F);
            putKey(static_cast<std::uint16_t>(event.key.keysym.scancode << 8 | character));
        }
    }
    if (isRefreshDue) {
        present();
        nextRefreshNs_ = std::max(nextRefreshNs_ + RefreshNs, now);
    }
}

void SdlPlatform::present() {
    if (videoMode_ != 0x13 || video_.startHigh == nullptr ||
        video_.pages.size() < 3u * PagePixels) {
        return;
    }
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const auto level = [&](int component) -> std::uint32_t {
            const std::uint32_t six = video_.palette[static_cast<std::size_t>(3 * i + component)];
            return (six * 255 + 31) / 63;
        };
        colours[i] = 0xFF000000u | level(0) << 16 | level(1) << 8 | level(2);
    }
    const int page = std::min(video_.startHigh->load() / 0x4B, 2);
    const std::uint8_t* pixels = video_.pages.data() + static_cast<std::size_t>(page) * PagePixels;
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

void SdlPlatform::restIfWaiting() {
    if (++pollsSinceFrame_ > 1) {
        SDL_Delay(1);
    }
}

std::uint32_t SdlPlatform::biosTicks() {
    service();
    restIfWaiting();
    const std::int64_t now = nowNs();
    noteTickRead(now);
    return biosTicksAt(now);
}

bool SdlPlatform::isKeyWaiting() {
    service();
    restIfWaiting();
    return hasKeyInRing();
}

void SdlPlatform::setVideoMode(std::uint8_t mode) {
    videoMode_ = mode;
    if (mode == 0x13) {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        nextRefreshNs_ = 0;
    } else {
        SDL_HideWindow(window_);
        startFreshConsoleLine();
    }
    service();
}

void SdlPlatform::pageShown(int) {
    pollsSinceFrame_ = 0;
    if (framesShown() == 0) {
        pacingOriginNs_ = nowNs();
    }
    const std::uint32_t frame = countShownFrame();
    service();
    if (pacing_.isPaced()) {
        // Wait for the frame's end, showing the screen at each refresh meanwhile.
        const std::int64_t end = pacing_.frameEnd(pacingOriginNs_, frame);
        for (std::int64_t now = nowNs(); now < end; now = nowNs()) {
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min(end, nextRefreshNs_) - now));
            service();
        }
    }
    deliverStopKey(frame);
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
    wanted.callback = renderFromCallback;
    wanted.userdata = &source;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts if the device wants another format, so the card's
    // output is always 44100 Hz 16-bit stereo.
    audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (audioDevice_ == 0) {
        SDL_Log("starwake: no audio device: %s", SDL_GetError());
        return false;
    }
    audio_ = &source;
    SDL_PauseAudioDevice(audioDevice_, 0);
    return true;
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
