// Emulated time: the BIOS tick rate, the audio sample clock and the frame pacing of --fps.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace platform {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr int AudioRateHz = 44100;
// The PC timer: 1193182 Hz divided by 65536.
constexpr std::int64_t PitHz = 1'193'182;
constexpr std::int64_t PitDivisor = 65'536;
// A pass of 3900 frames lasts one loop of the song, which starts where the second title hold
// ends: 39 bars of 128 ticks of the card's 18.8 ms timer, 100 frames to a bar.
constexpr std::int64_t PassFrames = 3900;
constexpr std::int64_t PassNs = 4992LL * 18'800'000;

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

inline FramePacing pacingFor(const HostOptions& options) {
    if (!options.fps) {
        return {PassNs, PassFrames};
    }
    if (*options.fps == 0) {
        return {};
    }
    return {NsPerSecond, *options.fps};
}

}  // namespace platform
