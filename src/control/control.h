// The demo's control: start-up order, title holds, frame loop, finish and exit stage, with the
// pieces of the finish that are worth checking on their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "scene/scene.h"

namespace control {

// Runs the whole demo on a platform and returns the program's exit status.
int runDemo(platform::Platform& platform);

// The moments of a pass for a viewer's timeline, frames rising: the scene's, from its scripts
// (each key acts in the frame of its tick), and the song's sections. Returns how many of
// `marks` were filled.
constexpr std::size_t MaxTimelineMarks = 3 * scene::MaxScriptKeys + 16;
using TimelineMarks = std::array<platform::TimelineMark, MaxTimelineMarks>;
std::size_t findTimelineMarks(const scene::SceneData& scene, TimelineMarks& marks);

// Once mode: the four characters after the first byte of the command tail are exactly "-onc"
// or "-ONC".
bool isOnceMode(std::span<const std::uint8_t> commandTail);

// The average in tenths of frames a second: frames * 182 / elapsed ticks at 64 bits (182 ticks
// are ten seconds), or the frame count itself when no tick has passed.
std::uint32_t averageRate(std::uint32_t frames, std::uint32_t startTick, std::uint32_t endTick);

// Unsigned decimal, most significant digit first, no leading zeros, then a zero byte.
using DecimalBuffer = std::array<std::uint8_t, 12>;
void formatDecimal(std::uint32_t value, DecimalBuffer& buffer);

// The four characters of the end screen's rate field for a rate in tenths: "23.4", "8.5" and a
// zero byte, "123." for four digits; "0.d" for one digit; the four integer digits for five
// digits, "9999" above.
using RateText = std::array<std::uint8_t, 4>;
RateText rateText(std::uint32_t tenths);

// The framed end screen: 18 rows of 79 code page 437 characters, each ended by CR LF, then "$".
constexpr int EndRows = 18;
constexpr int EndColumns = 79;
constexpr int EndRowBytes = EndColumns + 2;
using EndText = std::array<std::uint8_t, EndRows * EndRowBytes + 1>;
// Where the "00.0" field starts: row 17, its 65th character.
constexpr int RateFieldOffset = 16 * EndRowBytes + 64;
// The end screen naming the two ships' polygon counts.
EndText buildEndText(std::uint32_t polygonsA, std::uint32_t polygonsB);

}  // namespace control
