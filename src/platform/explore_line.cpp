// Drawing the paused run's line: its read-out in the 4x5 font, and the timeline below it.
#include "platform/explore_line.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// A glyph takes this many bytes in the font, one per row, so this is also the stride between
// characters.
constexpr int GlyphRows = 5;
constexpr int CellWidth = 4;  // the glyphs are 3 columns wide with a blank one after
constexpr int TextTop = 2;
constexpr int BarTop = 9;  // the timeline's rows 9 and 10, its marks from row 8 to 11
constexpr int BarLeft = 4;
constexpr int BarRight = ScreenWidth - 4;

// Alpha 0xB0 (176) dims the picture without hiding it: under blendOver a white channel of 255
// comes out as 79.
constexpr std::uint32_t Backdrop = 0xB0000000u;
constexpr std::uint32_t TextColour = 0xFFE8E8E8u;
constexpr std::uint32_t PlayedColour = 0xFFC8A040u;
constexpr std::uint32_t AheadColour = 0xFF505050u;
constexpr std::uint32_t NowColour = 0xFFFFFFFFu;

std::uint32_t markColour(TimelineMark::Kind kind) {
    switch (kind) {
        case TimelineMark::Kind::CameraMove:
            return 0xFF6080A0u;
        case TimelineMark::Kind::TargetLeaves:
        case TimelineMark::Kind::TargetReturns:
            return 0xFF60C060u;
        case TimelineMark::Kind::SecondShip:
        case TimelineMark::Kind::ShipTurn:
            return 0xFF40C0E0u;
        case TimelineMark::Kind::SongSection:
            return 0xFFE060C0u;
    }
    // Reached only by a kind without a case above.
    return TextColour;
}

// Pixels outside the line are dropped; the test comes before the cast, so a negative coordinate
// never becomes an index.
void put(ExploreLinePixels& pixels, int x, int y, std::uint32_t colour) {
    if (x >= 0 && x < ScreenWidth && y >= 0 && y < ExploreLineRows) {
        pixels[static_cast<std::size_t>(y * ScreenWidth + x)] = colour;
    }
}

// The column of a frame of the pass on the timeline.
int columnOf(std::uint32_t frame, std::uint32_t passFrames) {
    // passFrames must be at least 1, since std::clamp needs its bounds in order; drawExploreLine
    // sees to that.
    const std::uint32_t clamped = std::clamp<std::uint32_t>(frame, 1, passFrames);
    // Frame 1 lands on column 4 and the last frame on 315; frame 1950 of 3900 gives 4 + 1949 * 311
    // / 3899 = 159. The product is 64-bit so that long passes cannot overflow it.
    return BarLeft + static_cast<int>(std::int64_t{clamped - 1} * (BarRight - BarLeft - 1) /
                                      std::max<std::uint32_t>(1, passFrames - 1));
}

const char* speedText(int speedLog2) {
    constexpr const char* Texts[] = {"1/8X", "1/4X", "1/2X", "1X", "2X", "4X"};
    return Texts[std::clamp(speedLog2, -3, 2) + 3];
}

}  // namespace

// Builds the text left to right in a zeroed buffer; what does not fit is cut off, and the text
// stays terminated.
ExploreText exploreText(const Timeline& timeline, const ExplorePosition& position) {
    ExploreText text{};
    // Frame 0, before the first page, reads as 1, which keeps the unsigned frame - 1 below from
    // wrapping.
    const std::uint32_t frame = std::max<std::uint32_t>(position.frameInPass, 1);
    const std::int64_t ns =
        timeline.passFrames == 0 ? 0 : timeline.passNs * (frame - 1) / timeline.passFrames;
    // 4788 centiseconds, for example, print as 0:47.88.
    const std::int64_t centiseconds = ns / 10'000'000;
    int used = std::snprintf(text.data(), text.size(), "PASS %u  FRAME %u/%u  %lld:%02lld.%02lld",
                             position.pass, frame, timeline.passFrames,
                             static_cast<long long>(centiseconds / 6000),
                             static_cast<long long>(centiseconds / 100 % 60),
                             static_cast<long long>(centiseconds % 100));
    // snprintf returns the length it wanted, not what it wrote, so after a cut `used` can pass the
    // buffer's end; the test then stops further parts.
    const auto append = [&](const char* format, auto... values) {
        if (used >= 0 && static_cast<std::size_t>(used) < text.size()) {
            used += std::snprintf(text.data() + used, text.size() - static_cast<std::size_t>(used),
                                  format, values...);
        }
    };
    if (timeline.framesPerBar != 0 && timeline.beatsPerBar != 0) {
        const std::uint32_t into = frame - 1;
        // Multiplying before dividing keeps the beat's fraction: with 80 frames and 4 beats a bar,
        // frame 1990 is 24 bars and 69 frames in, and 69 * 4 / 80 + 1 is beat 4.
        append("  BAR %u:%u", timeline.firstBar + into / timeline.framesPerBar,
               1 + into % timeline.framesPerBar * timeline.beatsPerBar / timeline.framesPerBar);
    }
    // The last section in the list that has begun wins, so the marks must be in frame order.
    std::string_view section;
    for (const TimelineMark& mark : timeline.marks) {
        if (mark.kind == TimelineMark::Kind::SongSection && mark.frame <= frame) {
            section = mark.label;
        }
    }
    if (!section.empty()) {
        // The precision bounds the read, as a string_view need not end in a zero.
        append("  %.*s", static_cast<int>(section.size()), section.data());
    }
    append("  %s", speedText(position.speedLog2));
    return text;
}

// Paints back to front: backdrop, text, bar, marks and finally the present position, each covering
// what lies below it.
void drawExploreLine(ExploreLinePixels& pixels, const Timeline& timeline,
                     const ExplorePosition& position, std::span<const std::uint8_t> font) {
    pixels.fill(Backdrop);
    const ExploreText text = exploreText(timeline, position);
    int x = BarLeft;
    // Characters that would cross the right edge are left out whole; 79 fit.
    for (const char* c = text.data(); *c != '\0' && x + CellWidth <= ScreenWidth; ++c) {
        const int code = static_cast<unsigned char>(*c);
        const std::size_t glyph = static_cast<std::size_t>(code - 32) * GlyphRows;
        // A character without a glyph, lower case included, still takes its cell but stays blank.
        if (code >= 32 && code < 96 && glyph + GlyphRows <= font.size()) {
            for (int row = 0; row < GlyphRows; ++row) {
                for (int column = 0; column < CellWidth; ++column) {
                    // Bit 0 is the glyph's leftmost column.
                    if ((font[glyph + static_cast<std::size_t>(row)] >> column) & 1) {
                        put(pixels, x + column, TextTop + row, TextColour);
                    }
                }
            }
        }
        x += CellWidth;
    }
    const std::uint32_t passFrames = std::max<std::uint32_t>(timeline.passFrames, 1);
    const int now = columnOf(position.frameInPass, passFrames);
    for (int column = BarLeft; column < BarRight; ++column) {
        const std::uint32_t colour = column <= now ? PlayedColour : AheadColour;
        put(pixels, column, BarTop, colour);
        put(pixels, column, BarTop + 1, colour);
    }
    for (const TimelineMark& mark : timeline.marks) {
        const int column = columnOf(mark.frame, passFrames);
        const std::uint32_t colour = markColour(mark.kind);
        const bool isSection = mark.kind == TimelineMark::Kind::SongSection;
        // Section marks start one row higher than the others, at row 7, to stand out.
        for (int y = isSection ? BarTop - 2 : BarTop - 1; y <= BarTop + 2; ++y) {
            put(pixels, column, y, colour);
        }
    }
    // Drawn last and one row further down than the marks, so it shows even where it meets one.
    for (int y = BarTop - 2; y <= BarTop + 3; ++y) {
        put(pixels, now, y, NowColour);
    }
}

}  // namespace platform
