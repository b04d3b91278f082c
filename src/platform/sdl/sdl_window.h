// The window: made hidden at start so that a missing display is found before the demo runs,
// shown at the mode set at the largest whole scale that fits its display (or --scale lowered
// to it), fullscreen and back, and its title with the pass and the rate.
#pragma once

#include <cstdint>
#include <string>

#include "platform/devices.h"
#include "platform/host_options.h"

struct SDL_Window;

namespace platform {

class SdlWindow {
public:
    explicit SdlWindow(const HostOptions& options) : options_(options) {}
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // SDL's video and the hidden window; false with the reason in `error`.
    bool create(std::string& error);
    SDL_Window* handle() const { return window_; }
    // Whether the window was destroyed from outside.
    bool isGone() const;
    // Leaves a window that was destroyed from outside alone at the end, and SDL's video with
    // it: SDL hides a window before destroying it and waits for it to leave the screen, which
    // a destroyed one never does. The X server frees what is left as the process ends.
    void abandon() { isAbandoned_ = true; }

    // The mode set: shown, raised and fitted, fullscreen when asked for.
    void show();
    void hide();
    void toggleFullscreen();
    // At every refresh, and at once when the machine stops or goes on.
    void updateTitle(const ScreenView& view, bool isPauseChange);
    // At every refresh: a window shown before the window manager framed it is fitted again
    // once the frame is known (a busy machine frames it late), or after two seconds without.
    void fitOnceFramed();

private:
    // The window's size at the largest scale that fits the display with its decorations, or
    // at --scale lowered to it with a note; called again once the decorations are known.
    void fit(bool isShown);

    const HostOptions options_;
    SDL_Window* window_ = nullptr;
    bool isVideoInitialised_ = false;
    bool isAbandoned_ = false;
    bool isFullscreen_ = false;
    bool usesDesktopFullscreen_ = false;  // a window manager makes the window fill the screen
    int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
    int scale_ = 0;
    bool hasNotedScale_ = false;
    // Fitted without the window manager's frame, which comes later: refreshes left to wait.
    int refreshesUntilFramed_ = 0;
    std::int64_t nextTitleNs_ = 0;
    std::uint32_t framesAtTitle_ = 0;
    double titleFps_ = 0;
};

}  // namespace platform
