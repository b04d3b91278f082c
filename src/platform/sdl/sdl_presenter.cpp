#include "platform/sdl/sdl_presenter.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace platform {
namespace {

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
    for (int sourceX = 0; sourceX < ScreenWidth; ++sourceX) {
        const std::uint32_t colour = colours[source[sourceX]];
        const int start = left + sourceX * scale;
        const int end = std::min(rowWidth, start + scale);
        for (int x = std::max(0, start); x < end; ++x) {
            row[static_cast<std::size_t>(x)] = colour;
        }
    }
}

// The read-out's row `lineRow` over a row of the window expanded from the page row `source`.
void layLine(const ExploreLinePixels& line, int lineRow, const std::uint8_t* source,
             const Colours& widened, const SDL_PixelFormat* format, int scale, int left,
             std::span<std::uint32_t> row) {
    const int rowWidth = static_cast<int>(row.size());
    for (int sourceX = 0; sourceX < ScreenWidth; ++sourceX) {
        const Rgb8 colour = widened[source[sourceX]];
        const std::uint32_t under = 0xFF000000u | std::uint32_t{colour.red} << 16 |
                                    std::uint32_t{colour.green} << 8 | colour.blue;
        const std::uint32_t blended =
            blendOver(under, line[static_cast<std::size_t>(lineRow * ScreenWidth + sourceX)]);
        const std::uint32_t mapped =
            SDL_MapRGB(format, static_cast<Uint8>(blended >> 16), static_cast<Uint8>(blended >> 8),
                       static_cast<Uint8>(blended));
        const int start = left + sourceX * scale;
        const int end = std::min(rowWidth, start + scale);
        for (int x = std::max(0, start); x < end; ++x) {
            row[static_cast<std::size_t>(x)] = mapped;
        }
    }
}

}  // namespace

bool SdlPresenter::create(SDL_Window* window, std::string& error) {
    window_ = window;
    const std::string_view driver = SDL_GetCurrentVideoDriver();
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
    if (SDL_RenderSetLogicalSize(renderer_, ScreenWidth, ScreenHeight) != 0 ||
        SDL_RenderSetIntegerScale(renderer_, SDL_TRUE) != 0) {
        error = SDL_GetError();
        return false;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 ScreenWidth, ScreenHeight);
    if (texture_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

SdlPresenter::~SdlPresenter() {
    if (isAbandoned_) {
        return;
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
}

void SdlPresenter::present(const ShownFrame& frame, const ExploreLinePixels* line) {
    if (frame.pixels.size() < static_cast<std::size_t>(ScreenPixels)) {
        return;
    }
    if (drawsIntoSurface_) {
        presentIntoSurface(frame, line);
    } else {
        presentThroughRenderer(frame, line);
    }
}

void SdlPresenter::present(std::span<const Rgb8> view) {
    if (view.size() < static_cast<std::size_t>(ScreenPixels)) {
        return;
    }
    if (drawsIntoSurface_) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) {
            SDL_Log("starwake: cannot get the window's pixels: %s", SDL_GetError());
            return;
        }
        // Into the window's own pixels as the frame goes, at the largest whole scale that fits.
        const int scale =
            std::max(1, std::min(surface->w / ScreenWidth, surface->h / ScreenHeight));
        const int left = (surface->w - ScreenWidth * scale) / 2;
        const int top = (surface->h - ScreenHeight * scale) / 2;
        if (SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0)) != 0 ||
            (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)) {
            SDL_Log("starwake: cannot draw into the window's pixels: %s", SDL_GetError());
            return;
        }
        for (int y = std::max(0, top); y < std::min(surface->h, top + ScreenHeight * scale); ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
            const Rgb8* source = view.data() + (y - top) / scale * ScreenWidth;
            for (int x = std::max(0, left); x < std::min(surface->w, left + ScreenWidth * scale);
                 ++x) {
                const Rgb8 colour = source[(x - left) / scale];
                row[x] = SDL_MapRGB(surface->format, colour.red, colour.green, colour.blue);
            }
        }
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        if (SDL_UpdateWindowSurface(window_) != 0) {
            SDL_Log("starwake: cannot show the window's pixels: %s", SDL_GetError());
        }
        return;
    }
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) != 0) {
        SDL_Log("starwake: cannot lock the window's texture: %s", SDL_GetError());
        return;
    }
    // A locked texture is write-only: every pixel of every row is written.
    for (int y = 0; y < ScreenHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch);
        for (int x = 0; x < ScreenWidth; ++x) {
            const Rgb8 colour = view[static_cast<std::size_t>(y * ScreenWidth + x)];
            row[x] = 0xFF000000u | std::uint32_t{colour.red} << 16 |
                     std::uint32_t{colour.green} << 8 | colour.blue;
        }
    }
    SDL_UnlockTexture(texture_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

void SdlPresenter::presentThroughRenderer(const ShownFrame& frame, const ExploreLinePixels* line) {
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
    for (int y = 0; y < ScreenHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch);
        const std::uint8_t* source = pixels + y * ScreenWidth;
        for (int x = 0; x < ScreenWidth; ++x) {
            row[x] = colours[source[x]];
        }
        if (line != nullptr && y < ExploreLineRows) {
            for (int x = 0; x < ScreenWidth; ++x) {
                row[x] = blendOver(row[x], (*line)[static_cast<std::size_t>(y * ScreenWidth + x)]);
            }
        }
    }
    SDL_UnlockTexture(texture_);
    if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0 ||
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
        SDL_Log("starwake: cannot draw the window: %s", SDL_GetError());
        return;
    }
    SDL_RenderPresent(renderer_);
}

void SdlPresenter::presentIntoSurface(const ShownFrame& frame, const ExploreLinePixels* line) {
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
    const int scale = std::max(1, std::min(surface->w / ScreenWidth, surface->h / ScreenHeight));
    const int left = (surface->w - ScreenWidth * scale) / 2;
    const int top = (surface->h - ScreenHeight * scale) / 2;
    const int right = left + ScreenWidth * scale;
    const int bottom = top + ScreenHeight * scale;
    const SDL_Rect bars[] = {{0, 0, surface->w, top},
                             {0, bottom, surface->w, surface->h - bottom},
                             {0, top, left, ScreenHeight * scale},
                             {right, top, surface->w - right, ScreenHeight * scale}};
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
            const int pageRow = (y - top) / scale;
            expandRow(pixels + pageRow * ScreenWidth, colours, scale, left, rowAt(y));
            if (line != nullptr && pageRow < ExploreLineRows) {
                layLine(*line, pageRow, pixels + pageRow * ScreenWidth, widened, surface->format,
                        scale, left, rowAt(y));
            }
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

}  // namespace platform
