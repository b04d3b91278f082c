// What the host can look at beside the demo's frame: the renderer's views of the shown frame
// and the sound card's voices. The names are the host's (options, keys, the page's menu); the
// demo draws the views and mixes the voices when asked, through the sources it attaches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/video.h"

namespace platform {

enum class View : std::uint8_t {
    Picture,
    Depth,
    Wireframe,
    Overdraw,
    Layers,
    Triangles,
    Palette,
    Voices,  // the sound card's voice panel
};
constexpr int ViewCount = 8;

// The layers a view of the layers draws.
enum LayerBits : std::uint8_t {
    StarsLayer = 1,
    SunLayer = 2,
    PlanetsLayer = 4,
    ShipsLayer = 8,
    TextLayer = 16,  // the text line under the scene
};
constexpr std::uint8_t AllLayers = StarsLayer | SunLayer | PlanetsLayer | ShipsLayer | TextLayer;

struct ViewChoice {
    View view = View::Picture;
    std::uint8_t layers = AllLayers;  // View::Layers
    std::uint32_t triangles = 0;      // View::Triangles: the first K in the filler's order
    int voice = 0;                    // View::Voices: the voice the window's keys work on
};

// "picture", "depth", "wireframe", "overdraw", "layers", "triangles:K" (or "triangles K"),
// "palette", "voices"; nothing for any other text.
std::optional<ViewChoice> parseView(std::string_view text);
// A comma-separated list of stars, sun, planets, ships and text; nothing for an unknown name.
std::optional<std::uint8_t> parseLayers(std::string_view list);
std::string_view viewName(View view);
// The view a window key selects: 1 to 8 in the order above.
ViewChoice viewOfKey(int number, const ViewChoice& current);

// A view as the screen shows it: 320x240 in 8-bit colour.
using ViewPixels = std::array<Rgb8, ScreenPixels>;

constexpr int CardVoices = 32;

// The last moments of each voice's own share, for the voice panel's oscilloscopes and levels:
// written by whichever thread makes the card's output, read by the one that draws. A reader
// may see a frame or two of a newer moment among the older ones, which a scope never shows.
struct VoiceScopes {
    static constexpr int Frames = 1024;  // about 23 ms
    // Mono, (left + right) / 2 at the output's level, in a ring; `written` frames so far.
    std::array<std::array<std::atomic<std::int16_t>, Frames>, CardVoices> samples{};
    std::atomic<std::uint32_t> written{0};
};

// What the host listens to beside the card's output, for studying the music.
struct VoiceTaps {
    std::uint32_t mutedVoices = 0;  // bit n: voice n is not heard in the output
    // Where voice n's share goes, interleaved stereo at the output's level and saturation, as
    // many frames as are made; null: not kept. The caller owns the buffers.
    std::array<std::int16_t*, CardVoices> stems{};
    VoiceScopes* scopes = nullptr;  // each voice's last moments, when the panel is shown
};

// A comma-separated list of voice numbers 0 to 31 as bits; nothing for anything else.
std::optional<std::uint32_t> parseVoiceList(std::string_view list);

// The demo's side: views of the frame on screen, drawn when the host asks.
class ViewSource {
public:
    virtual ~ViewSource() = default;
    // Draws `choice` of the frame on screen into `pixels`, with a line naming what is on screen
    // in `caption`. Before the first frame of a pass there is only the picture.
    virtual void drawView(const ViewChoice& choice, ViewPixels& pixels, std::string& caption) = 0;
    // The depth buffer as the frame on screen left it, 320x234; empty before the first frame.
    virtual std::span<const std::uint16_t> shownDepth() const = 0;
    // The sound card's voices now, as CSV lines (each with its line end) for the shown frame
    // `frame`: one line a voice the card mixes. The header line alone when `frame` is 0.
    virtual void listVoices(std::uint32_t frame, std::string& lines) = 0;
    // The voices the card mixes, for the stems.
    virtual int activeVoices() const = 0;
    // Where the voice panel finds each voice's last moments and the voices left out of the
    // sound (bit n: voice n); both kept by the host for the run.
    virtual void listenTo(const VoiceScopes& scopes, const std::atomic<std::uint32_t>& muted) = 0;
};

}  // namespace platform
