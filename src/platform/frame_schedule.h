// When each shown frame is due to end. Pass 1's frames are paced from the pacing clock's
// reading as it starts; pass K's from pass 1's origin plus K - 1 passes, however late the pass
// really started, so that lateness never adds up.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pacing.h"

namespace platform {

class FrameSchedule {
public:
    // The pacing of every frame from now on, and the frames a pass shows.
    void setPacing(const FramePacing& pacing, std::uint32_t passFrames) {
        pacing_ = pacing;
        passFrames_ = passFrames;
    }
    const FramePacing& pacing() const { return pacing_; }

    // Pass `pass` (1 for the first) starts at `clockNs` on the pacing clock. A new first pass
    // starts a new schedule.
    void passStarting(std::uint32_t pass, std::int64_t clockNs);
    // A frame has been shown, at `clockNs` on the pacing clock: when it is due to end, or
    // nothing when frames are unpaced. Without a pass started, the first frame starts the
    // schedule.
    std::optional<std::int64_t> frameShown(std::int64_t clockNs);

private:
    FramePacing pacing_;
    std::uint32_t passFrames_ = 0;
    bool hasOrigin_ = false;
    std::int64_t originNs_ = 0;           // on the pacing clock, where pass 1 started
    std::uint64_t framesBeforePass_ = 0;  // the frames of the passes before this one
    std::uint64_t framesInPass_ = 0;      // frames shown in this pass
};

}  // namespace platform
