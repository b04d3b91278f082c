/*
 * Shows a page of palette pixels, or a ready RGB view, in the window by one of two routes that
 * create() chooses once: an SDL renderer with a streaming texture, or the window's own surface
 * when GL would be drawn in software. For a page, present() first lays the host line out as
 * rectangles in page pixels; the chosen route then draws the picture with the read-out blended in,
 * and the rectangles on top at the picture's scale. Both routes scale by whole numbers unless
 * fitting is on and the window leaves room for more.
 */
#include "platform/sdl/sdl_presenter.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "data/embedded.h"

namespace platform {
namespace {

// The host line in the demo's own 4x5 font (the characters 32 to 95, five row bytes each,
// bit p = column p), one page pixel from the top left corner of the picture.
constexpr int GlyphColumns = 4;
constexpr int GlyphRows = 5;
constexpr int HostLineMargin = 2;
constexpr int HostLinePadding = 2;
// Margin and padding on both sides take 8 page pixels, and each character takes 5 with its gap. A
// page 320 wide would hold (320 - 8) / 5 = 62 characters.
constexpr int LongestHostLine =
    (ScreenWidth - 2 * HostLineMargin - 2 * HostLinePadding) / (GlyphColumns + 1);

// True when the renderer is OpenGL drawn by one of Mesa's software rasterisers, as an X server
// without a screen offers. Scaling the picture up through them costs a few milliseconds of the
// demo's own processor at every refresh, a sixth or more of the unpaced rate.
bool isSoftwareGl(SDL_Renderer* renderer) {
    // Must run while the renderer's context is current, as it is just after SDL_CreateRenderer.
    // Whatever cannot be found out counts as false, which keeps the renderer.
    SDL_RendererInfo info{};
    // The prefix also takes in SDL's OpenGL ES renderers, "opengles" and "opengles2".
    if (SDL_GetRendererInfo(renderer, &info) != 0 ||
        std::string_view(info.name).substr(0, 6) != "opengl" ||
        SDL_GL_GetCurrentContext() == nullptr) {
        return false;
    }
    // glGetString(GL_RENDERER), from the context SDL made current for the renderer.
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GlRendererName = 0x1F01;
    // Looked up at run time through SDL, so this code needs no GL header.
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
    // Clipping is done for each page pixel by bounding its own run. With `left` -10 and scale 1,
    // page pixel 0 would cover column -10, so its loop from 0 does not run at all, and page pixel
    // 10 lands in column 0.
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
    // Blends again from the palette colour and not from what the row holds: blendOver is given
    // 0xAARRGGBB, while the row is already in the window's format. The result is mapped to that
    // format afterwards and overwrites the whole block, so expandRow has to run first.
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

// On success either drawsIntoSurface_ is set and there is no renderer, or renderer_ and texture_
// both exist; the drawing code relies on one of the two. On failure `error` holds SDL's reason,
// and whatever was already made is left to the destructor.
bool SdlPresenter::create(SDL_Window* window, std::string& error) {
    window_ = window;
    // SDL's video has to be running by now: the driver's name is null before that, and a
    // string_view cannot be built from null.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    // The surface route writes each pixel as one 32-bit word, hence the test for 4 bytes here and
    // again on the surface itself.
    if (renderer_ != nullptr && driver == "x11" && isSoftwareGl(renderer_) &&
        SDL_BYTESPERPIXEL(SDL_GetWindowPixelFormat(window_)) == 4) {
        // The picture goes straight into the window's memory instead, which SDL hands to the
        // X server in shared memory; the hint keeps SDL from putting it through GL again.
        SDL_DestroyRenderer(renderer_);
        // SDL does not let a window have a renderer and a window surface at once, so the renderer
        // goes first. The null also keeps the destructor from destroying it a second time.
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
    // ARGB8888 is the layout the drawing code packs by hand: 0xFF on top, then red, green and
    // blue.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 ScreenWidth, ScreenHeight);
    if (texture_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

// Textures go before their renderer, because SDL_DestroyRenderer frees the textures that belong to
// it and would leave these pointers dangling. Once isAbandoned_ is set, SDL's objects are left as
// they are.
SdlPresenter::~SdlPresenter() {
    if (isAbandoned_) {
        return;
    }
    if (blocks_ != nullptr) {
        SDL_DestroyTexture(blocks_);
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
}

// Fills rects_ for the frame about to be drawn, in page pixels, from the row `firstRow` down. The
// dark background goes in first and the lit pixels after it, and both routes draw in that order,
// so the letters end up on top. An empty line leaves the list empty, which removes the previous
// frame's text.
void SdlPresenter::layOutHostLine(std::string_view line, int firstRow) {
    rects_.clear();
    if (line.empty()) {
        return;
    }
    line = line.substr(0, LongestHostLine);
    const std::span<const std::uint8_t> font = data::embeddedFile("font.bin");
    // The last character's gap is left out: two characters are 2 * 5 - 1 = 9 columns wide, and
    // their background is 9 + 4 = 13 wide and 5 + 4 = 9 high.
    const int width = static_cast<int>(line.size()) * (GlyphColumns + 1) - 1;
    rects_.push_back({HostLineMargin, firstRow + HostLineMargin, width + 2 * HostLinePadding,
                      GlyphRows + 2 * HostLinePadding, false});
    int x = HostLineMargin + HostLinePadding;
    for (const char c : line) {
        // The font has capitals only.
        const int code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c);
        // Whatever the font lacks is drawn as glyph 0, the space. An 'a' becomes 'A', code 65,
        // glyph 33, whose rows are the bytes 165 to 169.
        const std::size_t glyph = code >= 32 && code < 96 ? static_cast<std::size_t>(code - 32) : 0;
        for (int row = 0; row < GlyphRows; ++row) {
            const std::size_t at = glyph * GlyphRows + static_cast<std::size_t>(row);
            // A font that is missing or too short gives blank rows instead of a read past its end.
            const std::uint8_t bits = at < font.size() ? font[at] : 0;
            for (int column = 0; column < GlyphColumns; ++column) {
                if ((bits >> column & 1) != 0) {
                    rects_.push_back({x + column, firstRow + HostLineMargin + HostLinePadding + row,
                                      1, 1, true});
                }
            }
        }
        x += GlyphColumns + 1;
    }
}

// A frame with fewer pixels than a page is dropped and the window keeps what it shows, since both
// routes read a full page without further checks.
void SdlPresenter::present(const ShownFrame& frame, const ExploreLinePixels* line,
                           std::string_view hostLine) {
    if (frame.pixels.size() < static_cast<std::size_t>(ScreenPixels)) {
        return;
    }
    // With a read-out in the top rows, the host line moves down below it.
    layOutHostLine(hostLine, line != nullptr ? ExploreLineRows : 0);
    if (drawsIntoSurface_) {
        presentIntoSurface(frame, line);
    } else {
        presentThroughRenderer(frame, line);
    }
}

// Draws a picture that already has its colours, always at whole numbers and without read-out or
// host line. As with a page, one that is too short is dropped.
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
        // The scale is at least 1, so in a window smaller than the page `left` and `top` go
        // negative, and the loops below cut the picture evenly on both sides.
        const int left = (surface->w - ScreenWidth * scale) / 2;
        const int top = (surface->h - ScreenHeight * scale) / 2;
        // The whole surface is cleared, so the bars need no drawing of their own. Clearing comes
        // before the lock, as SDL's own drawing belongs outside it.
        if (SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0)) != 0 ||
            (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)) {
            SDL_Log("starwake: cannot draw into the window's pixels: %s", SDL_GetError());
            return;
        }
        for (int y = std::max(0, top); y < std::min(surface->h, top + ScreenHeight * scale); ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
            // y never lies above `top`, so the division does not see a negative number. With `top`
            // 50 and scale 2, the window rows 52 and 53 both take page row 1.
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
        // The pitch is in bytes and may be more than the pixels of a row take up, so rows are
        // found through a byte pointer.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch);
        for (int x = 0; x < ScreenWidth; ++x) {
            const Rgb8 colour = view[static_cast<std::size_t>(y * ScreenWidth + x)];
            row[x] = 0xFF000000u | std::uint32_t{colour.red} << 16 |
                     std::uint32_t{colour.green} << 8 | colour.blue;
        }
    }
    SDL_UnlockTexture(texture_);
    // A view goes at whole numbers, also after a fitted frame left the logical size off.
    setLogicalSize(true);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // The clear covers the whole window, bars included, while the copy after it goes only to the
    // letterboxed area of the logical size.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// Writes the page in its colours into texture_ at one texel a pixel, then lets the renderer scale
// it: directly at whole numbers, or by way of blocks_ when fitted. The host line is drawn last,
// straight into the window, so it is not blended by the scaling.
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
    // Fitted: the page goes into a texture at the next whole number up (each pixel a solid
    // block) and that is shrunk smoothly into the window, so only the blocks' edges blend.
    int outputWidth = 0, outputHeight = 0;
    // For a 320x200 page in a 1000x700 window the ratios are 3.125 and 3.5, so `fits` is 3.125.
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const double fits = std::min(static_cast<double>(outputWidth) / ScreenWidth,
                                 static_cast<double>(outputHeight) / ScreenHeight);
    // At an exact whole number there is nothing to blend, and the small margin keeps a rounding
    // error from counting as a fraction. A window no larger than the page is not fitted either,
    // nor is one whose renderer cannot draw into a texture.
    const bool isFitting = isFitted_ && fits > std::floor(fits) + 1e-9 && fits > 1 &&
                           SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    // Has to come before the drawing: with a logical size set, SDL would take the fitted
    // rectangle, which is in window pixels, for page pixels and scale it again.
    setLogicalSize(!isFitting);
    double pixel = 1;  // window pixels a page pixel, for the host line
    SDL_Rect picture{0, 0, ScreenWidth, ScreenHeight};
    if (isFitting) {
        const int scale = static_cast<int>(std::ceil(fits));
        // The texture depends only on the whole number above `fits`, so it outlives small changes
        // of the window: 3.125 and 3.8 both use scale 4.
        if (blocks_ == nullptr || blockScale_ != scale) {
            if (blocks_ != nullptr) {
                SDL_DestroyTexture(blocks_);
            }
            blocks_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  ScreenWidth * scale, ScreenHeight * scale);
            blockScale_ = scale;
            if (blocks_ != nullptr) {
                // Linear here, for shrinking the blocks into the window; texture_ is set to
                // nearest below, so that enlarging it into blocks leaves their edges sharp.
                SDL_SetTextureScaleMode(blocks_, SDL_ScaleModeLinear);
            }
        }
        if (blocks_ == nullptr) {
            SDL_Log("starwake: cannot make the fitted picture's texture: %s", SDL_GetError());
            // Fitting goes off so that later frames take the whole-number way; this frame is not
            // shown.
            isFitted_ = false;
            return;
        }
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        SDL_SetRenderTarget(renderer_, blocks_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        // Back to the window before anything else is drawn, or the clear and the copy below would
        // go into blocks_.
        SDL_SetRenderTarget(renderer_, nullptr);
        // Carrying on the example of 3.125: a picture of 1000x625 at column 0 and row (700 - 625)
        // / 2 = 37.
        picture.w = static_cast<int>(std::lround(ScreenWidth * fits));
        picture.h = static_cast<int>(std::lround(ScreenHeight * fits));
        picture.x = (outputWidth - picture.w) / 2;
        picture.y = (outputHeight - picture.h) / 2;
        pixel = fits;
    }
    // The height in window pixels: 625 in the example when fitted, 3 * 200 = 600 when not. Below a
    // ratio of 1 the page's own height is kept.
    pictureHeight_ =
        isFitting ? picture.h : ScreenHeight * std::max(1, static_cast<int>(std::floor(fits)));
    if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0 ||
        SDL_RenderCopy(renderer_, isFitting ? blocks_ : texture_, nullptr,
                       isFitting ? &picture : nullptr) != 0) {
        SDL_Log("starwake: cannot draw the window: %s", SDL_GetError());
        return;
    }
    // Whole numbers: the renderer's logical size is the page's, a page pixel a rectangle of
    // 1x1. Fitted: window pixels from the picture's corner.
    for (const PageRect& rect : rects_) {
        // At whole numbers `pixel` is 1 and the picture's corner is 0, 0, so the rectangle stays
        // in page pixels and SDL does the scaling.
        const SDL_Rect at{picture.x + static_cast<int>(std::lround(rect.x * pixel)),
                          picture.y + static_cast<int>(std::lround(rect.y * pixel)),
                          static_cast<int>(std::lround(rect.width * pixel)),
                          static_cast<int>(std::lround(rect.height * pixel))};
        SDL_SetRenderDrawColor(renderer_, rect.isLit ? 255 : 0, rect.isLit ? 255 : 0,
                               rect.isLit ? 255 : 0, 255);
        SDL_RenderFillRect(renderer_, &at);
    }
    SDL_RenderPresent(renderer_);
}

// Asked for with every frame, so it returns early when nothing changes. That only works while
// isLogical_ agrees with the renderer, whose logical size create() sets directly. A size of 0 by 0
// is SDL's way to switch it off.
void SdlPresenter::setLogicalSize(bool isLogical) {
    if (isLogical == isLogical_) {
        return;
    }
    // Changed before the calls, so a refusal is logged once and not again at every frame.
    isLogical_ = isLogical;
    if (SDL_RenderSetLogicalSize(renderer_, isLogical ? ScreenWidth : 0,
                                 isLogical ? ScreenHeight : 0) != 0 ||
        SDL_RenderSetIntegerScale(renderer_, isLogical ? SDL_TRUE : SDL_FALSE) != 0) {
        SDL_Log("starwake: cannot change the picture's scaling: %s", SDL_GetError());
    }
}

// The fitted picture made by the processor, in two passes: page rows stretched to the picture's
// width, then window rows taken or blended from those. Nothing is clipped here. The caller must
// have locked the surface, and the picture must lie inside it and be at least as large as the
// page, which fitSteps asserts; presentIntoSurface sees to it by fitting only above a ratio of 1.
void SdlPresenter::drawFitted(const ShownFrame& frame, const ExploreLinePixels* line,
                              const SDL_PixelFormat* format, int left, int top, int width,
                              int height, std::uint32_t* pixels, int pitch) {
    const Colours widened = widenPalette(frame.palette);
    std::uint32_t colours[PaletteEntries];
    for (int i = 0; i < PaletteEntries; ++i) {
        const Rgb8 colour = widened[static_cast<std::size_t>(i)];
        colours[i] = SDL_MapRGB(format, colour.red, colour.green, colour.blue);
    }
    std::uint32_t rowColours[ScreenWidth];
    // For example, 2 page pixels over 5 window pixels: the first two are solid page pixel 0, the
    // last two solid page pixel 1, and the middle one covers half of each, so its nextShare is
    // 128.
    fitSteps(ScreenWidth, width, columns_);
    fitSteps(ScreenHeight, height, rows_);
    // A member, so its memory serves the next frame too. It holds ScreenHeight rows of `width`
    // pixels, without padding.
    expanded_.resize(static_cast<std::size_t>(width) * ScreenHeight);
    // Every page row once across the picture's width, then each window row is one of them or
    // a blend of two.
    for (int y = 0; y < ScreenHeight; ++y) {
        const std::uint8_t* source = frame.pixels.data() + y * ScreenWidth;
        for (int x = 0; x < ScreenWidth; ++x) {
            rowColours[x] = colours[source[x]];
        }
        if (line != nullptr && y < ExploreLineRows) {
            for (int x = 0; x < ScreenWidth; ++x) {
                // Starts from the palette again, because rowColours is already in the window's
                // format and blendOver is given 0xAARRGGBB.
                const Rgb8 colour = widened[source[x]];
                const std::uint32_t blended =
                    blendOver(0xFF000000u | std::uint32_t{colour.red} << 16 |
                                  std::uint32_t{colour.green} << 8 | colour.blue,
                              (*line)[static_cast<std::size_t>(y * ScreenWidth + x)]);
                rowColours[x] =
                    SDL_MapRGB(format, static_cast<Uint8>(blended >> 16),
                               static_cast<Uint8>(blended >> 8), static_cast<Uint8>(blended));
            }
        }
        std::uint32_t* row = expanded_.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const FitStep step = columns_[static_cast<std::size_t>(x)];
            const std::uint32_t colour = rowColours[step.source];
            // `source + 1` stays inside the row: fitSteps gives the last page pixel a share of 0.
            // The blend treats the four bytes alike, so the window's channel order does not
            // matter.
            row[x] = step.nextShare == 0
                         ? colour
                         : blendColours(colour, rowColours[step.source + 1], step.nextShare);
        }
    }
    for (int y = 0; y < height; ++y) {
        const FitStep step = rows_[static_cast<std::size_t>(y)];
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) +
                                                     static_cast<std::ptrdiff_t>(top + y) * pitch) +
                    left;
        const std::uint32_t* upper =
            expanded_.data() + static_cast<std::ptrdiff_t>(step.source) * width;
        // A window row that lies within one page row is copied as it is; only rows across an edge
        // cost a blend for each pixel.
        if (step.nextShare == 0) {
            std::memcpy(out, upper, static_cast<std::size_t>(width) * sizeof(std::uint32_t));
            continue;
        }
        // The next page row follows directly in expanded_, and it exists because a share above 0
        // means this is not the last one.
        const std::uint32_t* lower = upper + width;
        for (int x = 0; x < width; ++x) {
            out[x] = blendColours(upper[x], lower[x], step.nextShare);
        }
    }
}

// Draws bars, picture and host line into the window's memory, then hands it to the display in one
// go. Only the picture is written by hand and needs the lock; the bars before it and the host line
// after it are SDL fills.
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
        // Mapped once for each palette entry, so that a page pixel costs only a table lookup.
        colours[i] = SDL_MapRGB(surface->format, colour.red, colour.green, colour.blue);
    }
    const std::uint8_t* pixels = frame.pixels.data();
    // Whole-number scaling, centred between black bars: where SDL's renderer puts the picture
    // with a logical size and integer scale. A window smaller than the page cuts it. Fitted,
    // as large as the window allows.
    const int scale = std::max(1, std::min(surface->w / ScreenWidth, surface->h / ScreenHeight));
    const double fits = std::min(static_cast<double>(surface->w) / ScreenWidth,
                                 static_cast<double>(surface->h) / ScreenHeight);
    // `scale` is the whole number already in use, so fitting starts only when the window has room
    // beyond it. At 3.125 against 3 it does; at exactly 3 the plain way gives the same picture.
    const bool isFitting = isFitted_ && fits > scale + 1e-9 && fits > 1;
    const int pictureWidth =
        isFitting ? static_cast<int>(std::lround(ScreenWidth * fits)) : ScreenWidth * scale;
    const int pictureHeight =
        isFitting ? static_cast<int>(std::lround(ScreenHeight * fits)) : ScreenHeight * scale;
    pictureHeight_ = pictureHeight;
    const int left = (surface->w - pictureWidth) / 2;
    const int top = (surface->h - pictureHeight) / 2;
    const int right = left + pictureWidth;
    const int bottom = top + pictureHeight;
    // Only what lies around the picture is cleared, as the picture covers its own area completely.
    // A 320x200 page at scale 3 in 1000x700 leaves bars 50 high above and below and 20 wide at the
    // sides.
    const SDL_Rect bars[] = {{0, 0, surface->w, top},
                             {0, bottom, surface->w, surface->h - bottom},
                             {0, top, left, pictureHeight},
                             {right, top, surface->w - right, pictureHeight}};
    for (const SDL_Rect& bar : bars) {
        if (SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0)) != 0) {
            SDL_Log("starwake: cannot clear the window's borders: %s", SDL_GetError());
        }
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        SDL_Log("starwake: cannot lock the window's pixels: %s", SDL_GetError());
        return;
    }
    // A row's span ends at the window's width, leaving out any padding in the pitch; expandRow and
    // layLine cut their runs to its size.
    const auto rowAt = [&](int y) {
        return std::span<std::uint32_t>(
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                             static_cast<std::ptrdiff_t>(y) * surface->pitch),
            static_cast<std::size_t>(surface->w));
    };
    if (isFitting) {
        drawFitted(frame, line, surface->format, left, top, pictureWidth, pictureHeight,
                   static_cast<std::uint32_t*>(surface->pixels), surface->pitch);
    }
    // The part of the picture that is in the window. With `top` -30 the drawing starts in window
    // row 0, which shows page row 30.
    const int firstRow = std::max(0, top);
    const int firstColumn = std::max(0, left);
    const int columns = std::min(surface->w, right) - firstColumn;
    // Invariant: the page's row (y - top) / scale is already in the window's row y - 1 unless
    // y starts that page row's band of `scale` rows (or the visible part).
    for (int y = firstRow; !isFitting && y < std::min(surface->h, bottom); ++y) {
        // The first visible row has no drawn row above it to copy, so it is expanded wherever in
        // its band it falls.
        if (y == firstRow || (y - top) % scale == 0) {
            const int pageRow = (y - top) / scale;
            expandRow(pixels + pageRow * ScreenWidth, colours, scale, left, rowAt(y));
            if (line != nullptr && pageRow < ExploreLineRows) {
                layLine(*line, pageRow, pixels + pageRow * ScreenWidth, widened, surface->format,
                        scale, left, rowAt(y));
            }
        } else {
            // The row above already has the read-out laid over it, so one copy repeats both. Only
            // the picture's columns are copied; the side bars are filled already.
            std::memcpy(rowAt(y).data() + firstColumn, rowAt(y - 1).data() + firstColumn,
                        static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
        }
    }
    // Before the host line and the update, since SDL should not draw into or show a surface that
    // is still locked.
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    // Taken from the picture's height, so one factor serves both cases: exactly `scale` at whole
    // numbers, 625 / 200 = 3.125 in a fitted picture. Unlike on the renderer's route, the
    // rectangles are in window pixels either way.
    const double pixel = static_cast<double>(pictureHeight) / ScreenHeight;
    for (const PageRect& rect : rects_) {
        const SDL_Rect at{left + static_cast<int>(std::lround(rect.x * pixel)),
                          top + static_cast<int>(std::lround(rect.y * pixel)),
                          static_cast<int>(std::lround(rect.width * pixel)),
                          static_cast<int>(std::lround(rect.height * pixel))};
        const std::uint8_t level = rect.isLit ? 255 : 0;
        SDL_FillRect(surface, &at, SDL_MapRGB(surface->format, level, level, level));
    }
    if (SDL_UpdateWindowSurface(window_) != 0) {
        SDL_Log("starwake: cannot show the window's pixels: %s", SDL_GetError());
    }
}

}  // namespace platform
