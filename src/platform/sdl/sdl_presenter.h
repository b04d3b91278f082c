// The shown frame into the window at each refresh: through SDL's renderer, which scales a
// texture to the window on the GPU, or, where OpenGL is one of Mesa's software rasterisers on
// X11 (as under Xvfb), scaled here straight into the window's memory, which costs the demo's
// processor a fraction of the time for the same pixels.
#pragma once

#include <span>
#include <string>

#include "platform/explore_line.h"
#include "platform/video.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

class SdlPresenter {
public:
    SdlPresenter() = default;
    ~SdlPresenter();
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    // false with the reason in `error`.
    bool create(SDL_Window* window, std::string& error);
    // Leaves the renderer to the process's end: its window was destroyed from outside.
    void abandon() { isAbandoned_ = true; }
    // `line`, when given, is laid over the picture's top rows (a paused run's read-out).
    void present(const ShownFrame& frame, const ExploreLinePixels* line = nullptr);
    // A view of the frame in 8-bit colour instead of the frame, scaled the same way.
    void present(std::span<const Rgb8> view);

private:
    void presentThroughRenderer(const ShownFrame& frame, const ExploreLinePixels* line);
    void presentIntoSurface(const ShownFrame& frame, const ExploreLinePixels* line);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool drawsIntoSurface_ = false;  // no renderer: presentIntoSurface
    bool isAbandoned_ = false;
};

}  // namespace platform
