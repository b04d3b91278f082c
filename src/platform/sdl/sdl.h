// The window back end: the display in a scaled window, the keyboard, and the sound card's
// output through the audio device. The only code that includes SDL.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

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
    [[nodiscard]] bool openAudio(AudioSource& source) override;
    void closeAudio() override;
    void lockAudio() override;
    void unlockAudio() override;

private:
    explicit SdlPlatform(const HostOptions& options);
    bool create(std::string& error);
    void displayChanged(DisplayState state) override;
    std::int64_t nowNs() const;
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
    std::int64_t pacingOriginNs_ = 0;
    int pollsSinceFrame_ = 0;
};

}  // namespace platform
