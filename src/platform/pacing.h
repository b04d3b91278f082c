// Emulated time: the BIOS tick rate, the audio sample clock and the frame pacing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace platform {

constexpr int AudioRateHz = 44100;

// BIOS ticks since start at a time since start; exact integer arithmetic.
constexpr std::uint32_t biosTicksAt(std::int64_t ns) {
    const auto ticks = static_cast<unsigned __int128>(ns) * PitHz / (PitDivisor * NsPerSecond);
    return static_cast<std::uint32_t>(ticks);
}

// Stereo sample frames that have fallen due by a time since start.
constexpr std::int64_t audioFramesAt(std::int64_t ns) {
    return static_cast<std::int64_t>(static_cast<unsigned __int128>(ns) * AudioRateHz /
                                     NsPerSecond);
}

// The time at which a count of stereo sample frames has played, rounded down.
constexpr std::int64_t audioFramesToNs(std::int64_t frames) {
    return static_cast<std::int64_t>(static_cast<__int128>(frames) * NsPerSecond / AudioRateHz);
}

// Frame k (counted from 1) ends at origin + k * periodNumerator / periodDenominator, so the
// frame boundaries never drift from rounding, whatever happens inside a frame.
struct FramePacing {
    std::int64_t periodNumeratorNs = 0;
    std::int64_t periodDenominator = 0;  // 0: unpaced

    bool isPaced() const { return periodDenominator != 0; }
    std::int64_t frameEnd(std::int64_t originNs, std::uint64_t frame) const {
        return originNs + static_cast<std::int64_t>(static_cast<__int128>(frame) *
                                                    periodNumeratorNs / periodDenominator);
    }
};

// How far one poll moves a virtual clock. Far below a BIOS tick (55 ms) and a frame (32 ms),
// so waits end within a millisecond of their mark.
constexpr std::int64_t VirtualPollStepNs = 1'000'000;

// The frame loop polls the keyboard once between two frames, so a step longer than a frame
// period would stretch every frame to the step. Above 1000 frames a second the step shrinks
// to the period (rounded down) and every accepted rate is kept.
inline std::int64_t virtualPollStep(const FramePacing& pacing) {
    if (!pacing.isPaced()) {
        return VirtualPollStepNs;
    }
    return std::clamp<std::int64_t>(pacing.periodNumeratorNs / pacing.periodDenominator, 1,
                                    VirtualPollStepNs);
}

// --fps N: N frames a second, 0 unpaced. Without it a pass of the timeline lasts its nominal
// time; a timeline not told yet leaves the frames unpaced.
inline FramePacing pacingFor(std::optional<int> fps, const Timeline& timeline) {
    if (!fps) {
        if (timeline.passFrames == 0 || timeline.passNs <= 0) {
            return {};
        }
        return {timeline.passNs, timeline.passFrames};
    }
    if (*fps == 0) {
        return {};
    }
    return {NsPerSecond, *fps};
}

}  // namespace platform
