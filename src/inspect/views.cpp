// The views: each made from the shown frame, its depth buffer, or the frame drawn again from a
// copy of the renderer under a tap.
#include <algorithm>
#include <cstdio>

#include "display/display.h"
#include "inspect/inspect.h"

namespace inspect {
namespace {

using platform::Rgb8;
constexpr int Width = platform::ScreenWidth;
constexpr int Height = platform::ScreenHeight;
constexpr int SceneRows = raster::SceneRows;
// Pages are stored row by row with a stride of Width, so an offset below SceneArea lies in the
// scene and one from SceneArea on lies in the text line. The fills and loops below rely on that
// split.
constexpr std::size_t SceneArea = std::size_t{Width} * SceneRows;

// Each product is worked out as an int and its fraction dropped, so 255 at 40 percent gives 102. A
// percentage above 100 could pass 255 and wrap in the cast back to a byte; the callers here use 40
// and 25.
Rgb8 scaled(Rgb8 colour, int percent) {
    return {static_cast<std::uint8_t>(colour.red * percent / 100),
            static_cast<std::uint8_t>(colour.green * percent / 100),
            static_cast<std::uint8_t>(colour.blue * percent / 100)};
}

// One offset addresses both the indices and the image, so `indices` must be laid out as a whole
// page even when only some of its rows are painted.
void paintIndices(const ViewImage& image, std::span<const std::uint8_t> indices,
                  const platform::Colours& colours, int firstRow, int rows) {
    for (int at = firstRow * Width; at < (firstRow + rows) * Width; ++at) {
        image.pixels[static_cast<std::size_t>(at)] = colours[indices[static_cast<std::size_t>(at)]];
    }
}

// The text line under the scene, as the shown frame has it.
void paintTextLine(const ViewImage& image, const platform::ShownFrame& shown,
                   const platform::Colours& colours) {
    paintIndices(image, shown.pixels, colours, SceneRows, Height - SceneRows);
}

// Bresenham's line, cut to the scene area.
void drawLine(const ViewImage& image, int x0, int y0, int x1, int y1, Rgb8 colour) {
    // dy is held negative so that one error term serves both axes. From (0,0) to (3,1), dx is 3,
    // dy is -1 and the error starts at 2; the walk plots (0,0), (1,0), (2,1) and (3,1), stepping
    // down once, as it leaves (1,0).
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // Lines of a corner far off screen are long: the steps are bounded by the screen's size.
    for (int error = dx + dy, steps = 0; steps < 4 * (Width + Height); ++steps) {
        // A point outside is skipped rather than ending the walk, because the line may still enter
        // the scene further on. Testing against SceneRows rather than Height keeps lines out of
        // the text line.
        if (x0 >= 0 && x0 < Width && y0 >= 0 && y0 < SceneRows) {
            image.pixels[static_cast<std::size_t>(y0 * Width + x0)] = colour;
        }
        if (x0 == x1 && y0 == y1) {
            break;
        }
        // Taken once before both tests, so that the x step's change to the error cannot sway the y
        // step. When both tests pass, the line moves diagonally.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// Write counts as colours: one write blue, then cyan, green, yellow, orange, red, and white
// from eight on.
constexpr std::array<Rgb8, 9> HeatColours = {{{0, 0, 0},
                                              {40, 60, 220},
                                              {0, 190, 220},
                                              {40, 200, 60},
                                              {230, 220, 40},
                                              {240, 140, 20},
                                              {230, 40, 30},
                                              {250, 120, 200},
                                              {255, 255, 255}}};
// The count is capped at the last index, so 12 writes give entry 8. It must not be negative, as
// the cast would turn it into a huge index.
Rgb8 heatOf(int writes) {
    return HeatColours[static_cast<std::size_t>(std::min<int>(writes, HeatColours.size() - 1))];
}

// Reads what a redraw left in the tap, so drawAgain has to run first. Objects keep the tap's order
// with two spaces between them, as in "SHIP A Z900 40/96  PLANET 1 Z3000 R25"; with no objects the
// line is empty.
std::string objectsLine(const render::FrameTap& tap) {
    std::string line;
    for (std::uint32_t k = 0; k < tap.objectCount; ++k) {
        const render::TappedObject& object = tap.objects[k];
        char part[64];
        if (object.isShip) {
            std::snprintf(part, sizeof part, "SHIP %c Z%d %u/%u", object.isModelB ? 'B' : 'A',
                          object.depth, object.trianglesDrawn, object.trianglesTotal);
        } else {
            std::snprintf(part, sizeof part, "PLANET %d Z%d R%d", object.slot, object.depth,
                          object.radius);
        }
        line += (line.empty() ? "" : "  ") + std::string(part);
    }
    return line;
}

}  // namespace

// The buffers are shared by all redraws and overwritten by each, so nothing in them may be relied
// on after the next call that draws the frame again.
struct Inspector::Scratch {
    render::Renderer renderer;
    render::FrameTap tap;
    std::array<std::uint8_t, platform::ScreenPixels> pixels{};
    std::array<std::uint16_t, SceneArea> depth{};
    // One counter for each scene pixel. Only the overdraw view lends them to the tap, as a span;
    // the other redraws set that span empty.
    std::array<std::uint16_t, SceneArea> writes{};
};

Inspector::Inspector() : scratch_(std::make_unique<Scratch>()) {}
// Defaulted here and not in the header because unique_ptr can only delete a Scratch whose
// definition has been seen.
Inspector::~Inspector() = default;

// Nothing is drawn or counted here: the number is the one held by the shared tap, so a redraw must
// have come before.
std::uint64_t Inspector::lastPixelWrites() const {
    return scratch_->tap.pixelWrites;
}

namespace {

// The frame drawn again, from a copy of the renderer, into the scratch page and depth buffer:
// cleared as the frame loop clears them, then the tap's request.
void drawAgain(render::Renderer& copy, render::FrameTap& tap, std::span<std::uint8_t> pixels,
               std::span<std::uint16_t> depth, const FrameState& frame) {
    // Assigning the whole renderer each time discards what the previous redraw changed in the
    // copy, so each redraw starts from the demo's present state. Both the renderer and scene
    // pointers are followed unchecked and must be set, though FrameState defaults them to null.
    copy = *frame.renderer;
    // Only the scene rows are cleared. The scratch page's text rows are not made ready, which is
    // why the views take the text line from the shown frame.
    std::fill_n(pixels.begin(), SceneArea, std::uint8_t{0});
    // 0xFFFF is the value the depth view takes to mean that nothing was drawn at a pixel.
    std::fill(depth.begin(), depth.end(), std::uint16_t{0xFFFF});
    // Findings go, but the request and the writes span must already be set by the caller, since
    // the rendering below works from them.
    tap.clearFindings();
    // An empty span means the caller wants no counts for single pixels. Otherwise old counts must
    // go first, or they would be taken for this frame's writes.
    if (!tap.writes.empty()) {
        std::fill(tap.writes.begin(), tap.writes.end(), std::uint16_t{0});
    }
    render::renderSceneInto(copy, *frame.scene, {pixels, depth}, &tap);
}

}  // namespace

std::uint32_t Inspector::trianglesOf(const FrameState& frame) {
    Scratch& s = *scratch_;
    // The tap still holds the last view's request. Without this reset, a triangle limit left by
    // the triangles view would shorten the count returned here.
    s.tap.request = {};
    s.tap.writes = {};
    drawAgain(s.renderer, s.tap, s.pixels, s.depth, frame);
    return s.tap.trianglesFilled;
}

// Picture, Palette, Depth and Voices work straight from `frame`; the other views set up the tap
// and then call drawAgain. Of those, Layers and Triangles show the redrawn page itself, while
// Wireframe and Overdraw use what the tap recorded and take their backdrop from the shown frame.
void Inspector::drawView(const ViewChoice& choice, const FrameState& frame,
                         const ViewImage& image) {
    Scratch& s = *scratch_;
    const platform::Colours colours = platform::widenPalette(frame.shown.palette);
    // Cleared before the switch so that Picture, which sets no caption, does not keep the previous
    // view's.
    image.caption.clear();
    switch (choice.view) {
        case View::Picture:
            paintIndices(image, frame.shown.pixels, colours, 0, Height);
            return;
        case View::Voices:
            drawVoicePanel(frame, choice.voice, image.pixels, image.caption);
            return;
        case View::Palette: {
            for (int y = 0; y < Height; ++y) {
                for (int x = 0; x < Width; ++x) {
                    const int entry = paletteEntryAt(x, y);
                    // The last column and last row of each cell stay black as grid lines, leaving
                    // 19 x 13 coloured pixels. Rows below the grid give entry -1 and are black
                    // too, and that test keeps -1 from being used as an index.
                    const bool isEdge = x % 20 == 19 || y % 14 == 13;
                    image.pixels[static_cast<std::size_t>(y * Width + x)] =
                        entry < 0 || isEdge ? Rgb8{} : colours[static_cast<std::size_t>(entry)];
                }
            }
            drawCaption(image.pixels,
                        "0-21 FIXED  32-95 SHIP B  96-159 UNLIT  160-223 SHIP A, PLANETS", 2, 226,
                        {220, 220, 220});
            drawCaption(image.pixels, "224-231 WHITE", 2, 233, {220, 220, 220});
            image.caption = "PALETTE";
            return;
        }
        case View::Depth: {
            // Near bright: the frame's own range, its nearest and farthest hundredth aside,
            // spread over the grey ramp; nothing drawn is black.
            std::array<std::uint32_t, 4096> counts{};
            std::uint32_t drawn = 0;
            for (const std::uint16_t value : frame.depth) {
                if (value != 0xFFFF) {
                    // Dropping the low 4 bits sorts the 16-bit depths into 4096 bins of 16 values
                    // each.
                    ++counts[value >> 4];
                    ++drawn;
                }
            }
            int nearest = 0;
            int farthest = 0;
            // With 1000 pixels drawn, 10 may be set aside at each end. If bins 0x080, 0x100 and
            // 0x200 hold 20, 960 and 20 of them, nearest stops at 0x0800, the bin of the 11th
            // pixel. The running total is 980 after bin 0x100 and 1000 after bin 0x200, which is
            // over 990, so farthest stays at 0x100F.
            for (std::uint32_t seen = 0, bin = 0; bin < counts.size(); ++bin) {
                if (seen <= drawn / 100) {
                    nearest = static_cast<int>(bin) << 4;
                }
                seen += counts[bin];
                if (seen <= drawn - drawn / 100 && counts[bin] != 0) {
                    farthest = (static_cast<int>(bin) << 4) | 15;
                }
            }
            // When every pixel falls in one bin, the total can pass the far limit at once and
            // leave farthest at 0. Forcing it above nearest keeps the clamp's bounds in order and
            // the division below away from zero.
            farthest = std::max(farthest, nearest + 1);
            // The depth span comes from the caller and may be shorter than the scene, so the loop
            // ends at whichever runs out first.
            for (std::size_t at = 0; at < SceneArea && at < frame.depth.size(); ++at) {
                const std::uint16_t value = frame.depth[at];
                const int clamped = std::clamp<int>(value, nearest, farthest);
                // Grey runs from 255 at nearest to 55 at farthest, so even the farthest drawn
                // pixel stands apart from the black of undrawn ones. In a range of 0x0800 to
                // 0x100F, depth 0x0C00 gives 255 - 99 = 156.
                const std::uint8_t grey =
                    value == 0xFFFF ? std::uint8_t{0}
                                    : static_cast<std::uint8_t>(255 - 200 * (clamped - nearest) /
                                                                          (farthest - nearest));
                image.pixels[at] = {grey, grey, grey};
            }
            paintTextLine(image, frame.shown, colours);
            char caption[64];
            if (drawn == 0) {
                std::snprintf(caption, sizeof caption, "DEPTH: NOTHING DRAWN");
            } else {
                std::snprintf(caption, sizeof caption, "DEPTH 0X%04X NEAR - 0X%04X FAR", nearest,
                              farthest);
            }
            image.caption = caption;
            return;
        }
        case View::Wireframe: {
            // Culled faces are wanted only by this view; the loop below tells them from the drawn
            // ones by isCulled.
            s.tap.request = {.keepsCulled = true};
            s.tap.writes = {};
            drawAgain(s.renderer, s.tap, s.pixels, s.depth, frame);
            for (std::size_t at = 0; at < platform::ScreenPixels; ++at) {
                // The shown picture is dimmed to 40 percent so that the lines stand out. This dims
                // the text rows too, and paintTextLine puts them back at full brightness
                // afterwards.
                image.pixels[at] = scaled(colours[frame.shown.pixels[at]], 40);
            }
            // Culled faces first, so that the drawn ones' edges lie on top.
            for (const bool culled : {true, false}) {
                const Rgb8 colour = culled ? Rgb8{200, 40, 40} : Rgb8{90, 255, 120};
                for (std::uint32_t k = 0; k < s.tap.triangleCount; ++k) {
                    const render::TappedTriangle& t = s.tap.triangles[k];
                    // Each pass takes one kind of face. The isOffRows test applies to culled faces
                    // alone; drawn ones are outlined whatever that flag says.
                    if (t.isCulled != culled || (culled && t.isOffRows)) {
                        continue;
                    }
                    for (int e = 0; e < 3; ++e) {
                        const auto a = static_cast<std::size_t>(e);
                        // The remainder closes the outline: the edges run 0-1, 1-2 and 2-0.
                        const auto b = static_cast<std::size_t>((e + 1) % 3);
                        drawLine(image, t.x[a], t.y[a], t.x[b], t.y[b], colour);
                    }
                }
            }
            paintTextLine(image, frame.shown, colours);
            image.caption = objectsLine(s.tap);
            return;
        }
        case View::Overdraw: {
            s.tap.request = {};
            // The tap gets a view of the scratch counters, not a copy, so the loop below can read
            // the results from s.writes. It must be set before drawAgain, which zeroes the
            // counters through this span.
            s.tap.writes = s.writes;
            drawAgain(s.renderer, s.tap, s.pixels, s.depth, frame);
            int most = 0;
            for (std::size_t at = 0; at < SceneArea; ++at) {
                const int writes = s.writes[at];
                most = std::max(most, writes);
                image.pixels[at] =
                    writes == 0 ? scaled(colours[frame.shown.pixels[at]], 25) : heatOf(writes);
            }
            // The scale in the text line: a swatch and its count for each colour.
            std::fill(image.pixels.begin() + static_cast<std::ptrdiff_t>(SceneArea),
                      image.pixels.end(), Rgb8{});
            // Starts at 1 because a pixel with no writes shows the dimmed picture and needs no
            // swatch. The eight swatches stand 24 columns apart, from column 4 to column 172.
            for (int writes = 1; writes < static_cast<int>(HeatColours.size()); ++writes) {
                const int left = 4 + (writes - 1) * 24;
                for (int y = SceneRows + 1; y < Height; ++y) {
                    for (int x = left; x < left + 8; ++x) {
                        image.pixels[static_cast<std::size_t>(y * Width + x)] = heatOf(writes);
                    }
                }
                // The last label reads "8+", since heatOf gives the same white to any higher
                // count.
                const std::string count =
                    std::to_string(writes) +
                    (writes + 1 == static_cast<int>(HeatColours.size()) ? "+" : "");
                drawCaption(image.pixels, count, left + 10, SceneRows + 1, {220, 220, 220});
            }
            char caption[80];
            std::snprintf(caption, sizeof caption, "OVERDRAW: %llu WRITES, AT MOST %d A PIXEL",
                          static_cast<unsigned long long>(s.tap.pixelWrites), most);
            image.caption = caption;
            return;
        }
        case View::Layers:
        case View::Triangles: {
            s.tap.writes = {};
            if (choice.view == View::Layers) {
                // Assigning a whole new request puts the fields not named here back to their
                // defaults, so a limit or layer choice from an earlier view does not carry over.
                s.tap.request = {.layers = choice.layers};
            } else {
                s.tap.request = {.triangleLimit = choice.triangles};
            }
            drawAgain(s.renderer, s.tap, s.pixels, s.depth, frame);
            // Only the scene rows come from the scratch page; the rows under them are either
            // copied from the shown frame or blacked out below.
            paintIndices(image, s.pixels, colours, 0, SceneRows);
            if (choice.view == View::Triangles || (choice.layers & render::TextLayer) != 0) {
                paintTextLine(image, frame.shown, colours);
            } else {
                std::fill(image.pixels.begin() + static_cast<std::ptrdiff_t>(SceneArea),
                          image.pixels.end(), Rgb8{});
            }
            image.caption = objectsLine(s.tap);
            if (choice.view == View::Triangles) {
                // The caption gives the number the tap reports as filled, not the K that was asked
                // for.
                image.caption = "FIRST " + std::to_string(s.tap.trianglesFilled) + " TRIANGLES  " +
                                image.caption;
            }
            return;
        }
    }
}

// drawView paints the palette through this same function, so the entry named under a point always
// matches the cell drawn there.
int paletteEntryAt(int x, int y) {
    // A 16 x 16 grid of 20 x 14 cells above two lines naming the bands.
    if (x < 0 || x >= Width || y < 0 || y >= 16 * 14) {
        return -1;
    }
    // Whole cells down count 16 entries each, then cells across are added: the point (45, 30) is
    // in row 2, column 2, which is entry 34.
    return (y / 14) * 16 + x / 20;
}

std::string describePaletteEntry(const platform::ShownFrame& shown, int entry) {
    // The -1 from paletteEntryAt can be passed straight in and gives an empty string.
    if (entry < 0 || entry >= platform::PaletteEntries) {
        return {};
    }
    // The tests run in rising order and each leans on those before it: entry 25 fails the first,
    // passes the second and is named unused. Reordering them would misname the bands.
    const char* band = entry <= 21    ? "fixed colour"
                       : entry < 32   ? "unused"
                       : entry <= 95  ? "ship B's ramp"
                       : entry <= 159 ? "unlit side"
                       : entry <= 223 ? "ship A's and the planets' ramp"
                       : entry <= 231 ? "white"
                                      : "unused";
    const platform::Rgb8 colour =
        platform::widenPalette(shown.palette)[static_cast<std::size_t>(entry)];
    char line[96];
    std::snprintf(line, sizeof line, "entry %d, %s: #%02x%02x%02x", entry, band, colour.red,
                  colour.green, colour.blue);
    return line;
}

// x and y are the top left corner of the first glyph. Text is neither wrapped nor measured;
// whatever runs past an edge is cut pixel by pixel.
void drawCaption(platform::ViewPixels& pixels, std::string_view text, int x, int y,
                 platform::Rgb8 colour) {
    const display::FontTable& font = display::builtInFont();
    for (const char character : text) {
        // The table covers codes 32 to 95 only, so small letters are folded to capitals. The
        // unsigned type puts bytes above 127 beyond that range instead of making them negative.
        const auto c = static_cast<unsigned char>(
            character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character);
        if (c >= 32 && c < 96) {
            for (int row = 0; row < display::GlyphRows; ++row) {
                // Glyphs lie one after another, a byte for each row, so 'A', code 65, starts at 33
                // * GlyphRows.
                const std::uint8_t bits =
                    font[static_cast<std::size_t>(c - 32) * display::GlyphRows +
                         static_cast<std::size_t>(row)];
                for (int column = 0; column < 4; ++column) {
                    const int px = x + column;
                    const int py = y + row;
                    // Bit 0 is the leftmost column of the glyph.
                    if (((bits >> column) & 1) != 0 && px >= 0 && px < Width && py >= 0 &&
                        py < Height) {
                        pixels[static_cast<std::size_t>(py * Width + px)] = colour;
                    }
                }
            }
        }
        // Four columns of glyph and one of gap. The step lies outside the range test, so a
        // character without a glyph leaves a blank instead of pulling the text together.
        x += 5;
    }
}

}  // namespace inspect
