// The shown frame into the window at each refresh: through SDL's renderer, which scales a
// texture to the window on the GPU, or, where OpenGL is one of Mesa's software rasterisers on
// X11 (as under Xvfb), scaled here straight into the window's memory, which costs the demo's
// processor a fraction of the time for the same pixels.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/explore_line.h"
#include "platform/sdl/fit_scaling.h"
#include "platform/video.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_PixelFormat;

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
    // The frame; over its top rows, when given, `line` (a paused run's read-out); and over it,
    // when not empty, the host's line (what the host just did: "paused", "saved
    // starwake-0003.png"), below the read-out. Neither is ever part of the frame itself.
    void present(const ShownFrame& frame, const ExploreLinePixels* line, std::string_view hostLine);
    // Fitted: the picture as large as the window, each pixel a block of whole window pixels
    // where it can be; else by the largest whole number (the default).
    void setFitted(bool isFitted) { isFitted_ = isFitted; }
    bool isFitted() const { return isFitted_; }
    // The picture's height in window pixels at the last present.
    int pictureHeight() const { return pictureHeight_; }
    // A view of the frame in 8-bit colour instead of the frame, scaled the same way.
    void present(std::span<const Rgb8> view);

private:
    void presentThroughRenderer(const ShownFrame& frame, const ExploreLinePixels* line);
    void presentIntoSurface(const ShownFrame& frame, const ExploreLinePixels* line);
    // The fitted picture of `width` x `height` at (left, top) into the window's memory, with
    // `line` over its top rows when given.
    void drawFitted(const ShownFrame& frame, const ExploreLinePixels* line,
                    const SDL_PixelFormat* format, int left, int top, int width, int height,
                    std::uint32_t* pixels, int pitch);
    // Where the renderer's page pixels go: the logical size for whole numbers, off to fit.
    void setLogicalSize(bool isLogical);

    // The host line's box and lit font pixels in page pixels, in `rects_`.
    void layOutHostLine(std::string_view line, int firstRow);
    struct PageRect {
        int x, y, width, height;
        bool isLit;  // a pixel of the text; else the box behind it
    };
    std::vector<PageRect> rects_;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool drawsIntoSurface_ = false;  // no renderer: presentIntoSurface
    bool isAbandoned_ = false;
    bool isFitted_ = false;
    bool isLogical_ = true;
    int pictureHeight_ = 0;
    SDL_Texture* blocks_ = nullptr;  // fitted: the page at the next whole number up, to shrink
    int blockScale_ = 0;
    std::vector<FitStep> columns_;
    std::vector<FitStep> rows_;
    std::vector<std::uint32_t> expanded_;  // fitted: each page row across the picture's width
};

}  // namespace platform
