/*
 * Keeps one origin and a running frame count, from which each shown frame's due end is worked out
 * afresh.
 */
#include "platform/frame_schedule.h"

namespace platform {

void FrameSchedule::passStarting(std::uint32_t pass, std::int64_t clockNs) {
    if (pass <= 1 || !hasOrigin_) {
        originNs_ = clockNs;
        hasOrigin_ = true;
        framesBeforePass_ = 0;
    } else {
        // Counts whole passes, whatever was really shown: pass 3 of 3900 frames starts after 7800.
        framesBeforePass_ = std::uint64_t{pass - 1} * passFrames_;
    }
    framesInPass_ = 0;
}

std::optional<std::int64_t> FrameSchedule::frameShown(std::int64_t clockNs) {
    if (!hasOrigin_) {
        originNs_ = clockNs;
        hasOrigin_ = true;
    }
    // Counted first, so the result is this frame's end, not its start.
    ++framesInPass_;
    if (!pacing_.isPaced()) {
        return std::nullopt;
    }
    return pacing_.frameEnd(originNs_, framesBeforePass_ + framesInPass_);
}

}  // namespace platform
