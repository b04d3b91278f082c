// The voice panel: what each of the card's voices plays, drawn as a picture of the screen's size.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "inspect/inspect.h"
#include "music/song_format.h"
#include "music/voice_table.h"

namespace inspect {
namespace {

using platform::Rgb8;
constexpr int Width = platform::ScreenWidth;
constexpr int Height = platform::ScreenHeight;
constexpr int HeaderRows = 12;
constexpr int ScopeLeft = 14;
constexpr int ScopeWidth = 64;
// Each block starts 4 columns after the one before it ends, which puts the level bar at column 82
// and the text at 118. Widening the scope moves both.
constexpr int LevelLeft = ScopeLeft + ScopeWidth + 4;
constexpr int LevelWidth = 32;
constexpr int TextLeft = LevelLeft + LevelWidth + 4;
constexpr Rgb8 TextColour{220, 220, 220};
constexpr Rgb8 DimColour{90, 90, 90};
constexpr Rgb8 ScopeColour{90, 255, 120};
constexpr Rgb8 FrameColour{40, 40, 60};

// The rectangle is cut to the screen before any index is formed, and a zero or negative size draws
// nothing, so callers need not check either.
void fill(platform::ViewPixels& pixels, int left, int top, int width, int height, Rgb8 colour) {
    for (int y = std::max(0, top); y < std::min(Height, top + height); ++y) {
        for (int x = std::max(0, left); x < std::min(Width, left + width); ++x) {
            pixels[static_cast<std::size_t>(y * Width + x)] = colour;
        }
    }
}

const char* loopText(music::VoiceLoop loop) {
    switch (loop) {
        case music::VoiceLoop::Forward:
            return "LOOP";
        case music::VoiceLoop::Bidirectional:
            return "BIDI";
        case music::VoiceLoop::None:
            break;
    }
    return "ONCE";
}

}  // namespace

void drawVoicePanel(const FrameState& frame, int selectedVoice, platform::ViewPixels& pixels,
                    std::string& caption) {
    std::fill(pixels.begin(), pixels.end(), Rgb8{});
    const std::uint32_t bar = frame.musicTick / music::SongTicksPerBar;
    // The beat counts from 0 within the bar and is shown from 1, while the bar is shown from 0, as
    // songSectionAt receives it.
    const std::uint32_t beat = frame.musicTick % music::SongTicksPerBar / music::SongTicksPerBeat;
    char line[96];
    std::snprintf(line, sizeof line, "BAR %u BEAT %u  TICK %u  %s", bar, beat + 1, frame.musicTick,
                  std::string(music::songSectionAt(bar)).c_str());
    caption = line;
    drawCaption(pixels, line, 2, 3, TextColour);
    // The song line is already drawn by now, so without a card the panel still shows the position.
    if (frame.card == nullptr) {
        return;
    }
    const int voices = std::min<int>(frame.card->activeVoices, platform::CardVoices);
    // Taking at least one voice avoids dividing by zero. Rows are never under 8 pixels high, which
    // leaves the level bar 2 of them after its margins; rows that no longer fit are cut at the
    // bottom edge.
    const int rowHeight = std::max(8, (Height - HeaderRows) / std::max(voices, 1));
    // Loaded once for all voices, so that every row's window starts from the same place in its
    // ring.
    const std::uint32_t written =
        frame.scopes == nullptr ? 0 : frame.scopes->written.load(std::memory_order_acquire);
    for (int voice = 0; voice < voices; ++voice) {
        const int top = HeaderRows + voice * rowHeight;
        const bool isMuted = ((frame.mutedVoices >> voice) & 1u) != 0;
        const Rgb8 text = isMuted ? DimColour : TextColour;
        std::snprintf(line, sizeof line, "%2d", voice);
        drawCaption(pixels, line, 2, top + rowHeight / 2 - 2, text);
        if (voice == selectedVoice) {
            fill(pixels, 0, top, 1, rowHeight - 2, ScopeColour);
        }

        // The scope: the last ScopeWidth x 4 frames, four to a column, as a line of peaks.
        fill(pixels, ScopeLeft, top, ScopeWidth, rowHeight - 2, FrameColour);
        double energy = 0;
        if (frame.scopes != nullptr) {
            const auto& ring = frame.scopes->samples[static_cast<std::size_t>(voice)];
            constexpr int Span = platform::VoiceScopes::Frames;
            std::array<std::int16_t, Span> moment{};
            int peak = 1024;  // quieter than this is drawn at this scale, not blown up
            for (int k = 0; k < Span; ++k) {
                // The slot at `written` is the oldest, so moment runs from the oldest sample at 0
                // to the newest at Span - 1.
                moment[static_cast<std::size_t>(k)] =
                    ring[(written + static_cast<std::uint32_t>(k)) % Span].load(
                        std::memory_order_relaxed);
                const int sample = moment[static_cast<std::size_t>(k)];
                // Energy and peak cover the whole span, though the trace below shows only its last
                // 128 samples.
                energy += static_cast<double>(sample) * sample;
                peak = std::max(peak, std::abs(sample));
            }
            energy /= Span;
            // The last ScopeWidth x 2 frames, two to a column, scaled to the voice's own peak.
            const int half = (rowHeight - 3) / 2;
            const int middle = top + half;
            int previous = middle;
            for (int column = 0; column < ScopeWidth; ++column) {
                // Column 0 reads index Span - 128 and column 63 reads Span - 2, one sample of
                // every two.
                const int sample =
                    moment[static_cast<std::size_t>(Span - 2 * ScopeWidth + 2 * column)];
                // The peak is at least 1024 and no sample exceeds it, so the trace stays within
                // `half` rows of the middle. With half 10 and peak 1024, a sample of 512 lies 5
                // rows up.
                const int y = middle - sample * half / peak;
                // Filling from the previous height to this one joins neighbouring columns into an
                // unbroken line.
                fill(pixels, ScopeLeft + column, std::min(y, previous), 1,
                     std::abs(y - previous) + 1, isMuted ? DimColour : ScopeColour);
                previous = y;
            }
        }
        // The level: the scope's RMS in dB from -48 to 0 of full scale.
        const double db = energy > 0 ? 10 * std::log10(energy / (32768.0 * 32768.0)) : -96;
        // -24 dB lights 16 of the 32 columns. Silence, set to -96, comes out at -32 and is clamped
        // to none.
        const int lit = std::clamp(static_cast<int>((db + 48) / 48 * LevelWidth), 0, LevelWidth);
        fill(pixels, LevelLeft, top + 2, LevelWidth, rowHeight - 6, FrameColour);
        fill(pixels, LevelLeft, top + 2, lit, rowHeight - 6,
             isMuted ? DimColour : Rgb8{230, static_cast<std::uint8_t>(200 - 2 * lit), 40});

        const music::VoiceRow row = music::describeVoice(*frame.card, voice);
        // An infinite level, as a logarithm of zero gives, is printed as -99.9 to keep the columns
        // lined up.
        std::snprintf(line, sizeof line, "%s %5.0fHZ %5.1fDB P%-2d %s %05X",
                      row.isPlaying ? "ON " : "OFF", row.rateHz,
                      std::isinf(row.levelDb) ? -99.9 : row.levelDb, row.pan, loopText(row.loop),
                      row.position);
        drawCaption(pixels, line, TextLeft, top + rowHeight / 2 - 2, text);
    }
}

}  // namespace inspect
