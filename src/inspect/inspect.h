// Looking inside the demo as it runs: the renderer's views of the shown frame (its depth buffer,
// its triangles as a wireframe, how often each pixel was written, its layers one by one, the
// filler's first K triangles, the palette) made into pictures for the host to show or save.
// Everything here works on copies; the demo's own state is only read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "music/card.h"
#include "platform/video.h"
#include "platform/views.h"
#include "render/render.h"
#include "scene/scene.h"

namespace inspect {

using platform::View;
using platform::ViewChoice;
using platform::ViewCount;

// A view as the screen shows it, and a line naming what is on screen.
struct ViewImage {
    platform::ViewPixels& pixels;
    std::string& caption;
};

// What a view needs of the demo at the moment a frame is shown: the frame itself, the state it
// was drawn from and the depth buffer it left.
struct FrameState {
    platform::ShownFrame shown;
    const render::Renderer* renderer = nullptr;
    const scene::Scene* scene = nullptr;
    std::span<const std::uint16_t> depth;  // 320x234, as the frame left it
    // For the voice panel: the card's registers, the song's position, each voice's last
    // moments (null: no scopes) and the voices left out of the sound.
    const music::Card* card = nullptr;
    std::uint32_t musicTick = 0;
    const platform::VoiceScopes* scopes = nullptr;
    std::uint32_t mutedVoices = 0;
};

// The scratch a view draws with, made once by the host (about 800 KB) and kept.
class Inspector {
public:
    Inspector();
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Draws `choice` of the frame into `image`. The views that draw the frame again do it from
    // a copy of the renderer, so the demo goes on as if nothing had looked.
    void drawView(const ViewChoice& choice, const FrameState& frame, const ViewImage& image);
    // The triangles the shown frame's ships draw, counted as the filler does: the range of K.
    std::uint32_t trianglesOf(const FrameState& frame);
    // The pixel writes the frame's ships made, from the last overdraw view drawn.
    std::uint64_t lastPixelWrites() const;

private:
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;
};

// The palette entry under a point of a palette view, for naming it (-1 outside the grid).
int paletteEntryAt(int x, int y);
// One line for an entry: its number, its band and its 8-bit colour.
std::string describePaletteEntry(const platform::ShownFrame& shown, int entry);

// The voice panel: a line a voice the card mixes (its number, an oscilloscope of its last
// moments, its level, rate, volume, pan, loop and position; muted voices dimmed) under the
// song's position (bar, beat, tick and section); the selected voice is marked.
void drawVoicePanel(const FrameState& frame, int selectedVoice, platform::ViewPixels& pixels,
                    std::string& caption);

// Draws `text` in the demo's own 4x5 font into `pixels` at column x, row y, in `colour`.
void drawCaption(platform::ViewPixels& pixels, std::string_view text, int x, int y,
                 platform::Rgb8 colour);

}  // namespace inspect
