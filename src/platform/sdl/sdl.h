// The window back end: the display in a scaled window, the keyboard, and the sound card's
// output through the audio device. The only code that includes SDL.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace platform {

class SdlPlatform final : public HostPlatform {
public:
    // The window is made at once (hidden until the mode set) so that a missing display is
    // found before the demo starts. Null with the reason in `error` when there is none.
    static std::unique_ptr<SdlPlatform> open(const HostOptions& options, std::string& error);
    ~SdlPlatform() override;

    std::uint32_t biosTicks() override;
    bool isKeyWaiting() override;
    void pageShown(const ShownFrame& frame) override;
    void passStarting(std::uint32_t pass) override;
    [[nodiscard]] bool openAudio(AudioSource& source) override;
    void closeAudio() override;
    void lockAudio() override;
    void unlockAudio() override;
    // --audio-device: false, with the names there are on stderr, when no output device has
    // that name.
    [[nodiscard]] bool hasAudioDevice();

private:
    explicit SdlPlatform(const HostOptions& options);
    bool create(std::string& error);
    void displayChanged(DisplayState state) override;
    // Wall-clock nanoseconds since start.
    std::int64_t nowNs() const;
    // The machine's own clock: the wall clock without the time spent paused.
    std::int64_t machineNs() const { return nowNs() - pausedNs_.load(std::memory_order_acquire); }
    // While the card plays, the frames its output has mixed as time, extrapolated from the
    // last audio callback with the machine's clock; else the machine's clock.
    std::int64_t pacingClockNs() override;
    // SDL's audio thread: the card's output, or silence while the machine is paused.
    static void audioCallback(void* user, unsigned char* stream, int length);
    // Takes the queued window and keyboard events; when a refresh is due, asks the window
    // system for new ones and shows the page on screen.
    void service();
    void present();
    // Through the renderer, which scales the frame in a texture to the window (on the GPU).
    void presentThroughRenderer(const ShownFrame& frame);
    // Straight into the window's memory, scaled here, where GL would be drawn on the processor.
    void presentIntoSurface(const ShownFrame& frame);
    // A wait loop polls again and again without drawing: give the host's processor a rest.
    void restIfWaiting();
    // The host keys (Alt+Enter, Pause, Alt+S) are the window's; other keys go to the BIOS ring.
    void handleEvent(const SDL_Event& event);
    // While paused the demo's thread stays here: the screen is refreshed and host keys work
    // until a key, a close or a signal goes on.
    void waitWhilePaused();
    void setPaused(bool paused);
    void toggleFullscreen();
    void saveScreenshot();
    // The window's size at the largest scale that fits the display with its decorations, or
    // at --scale lowered to it with a note; called again once the decorations are known.
    void fitWindow(bool isShown);
    void updateTitle();

    const std::chrono::steady_clock::time_point start_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool drawsIntoSurface_ = false;  // no renderer: presentIntoSurface
    bool videoInitialised_ = false;
    bool audioInitialised_ = false;
    std::uint32_t audioDevice_ = 0;
    AudioSource* audio_ = nullptr;
    std::int64_t nextRefreshNs_ = 0;
    std::atomic<bool> isPaused_{false};
    std::atomic<std::int64_t> pausedNs_{0};  // wall time spent paused so far
    // The card's sample clock as the last audio callback began, as one value: that callback's
    // machine time less the time of the frames mixed before it. The pacing clock is the machine
    // time now less this offset.
    std::atomic<std::int64_t> cardClockOffsetNs_{0};
    std::int64_t framesMixed_ = 0;   // audio thread only
    std::int64_t lastPacingNs_ = 0;  // main thread only: the estimate never runs back
    int pollsSinceFrame_ = 0;
    bool isFullscreen_ = false;
    bool usesDesktopFullscreen_ = false;  // a window manager makes the window fill the screen
    int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
    int scale_ = 3;
    bool hasNotedScale_ = false;
    std::int64_t pauseStartNs_ = 0;
    std::int64_t nextTitleNs_ = 0;
    std::uint32_t framesAtTitle_ = 0;
    std::uint32_t pass_ = 0;
    double titleFps_ = 0;
};

}  // namespace platform
