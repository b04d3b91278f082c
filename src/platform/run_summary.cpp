/*
 * Turns the marks RunMeasure gathered into the closing figures; without a report, or with no time
 * between the two tick reads, the rate is 0 and nothing is divided.
 */
#include "platform/run_summary.h"

#include "platform/platform.h"

namespace platform {

RunSummary RunMeasure::summary() const {
    const std::int64_t elapsedNs = hasReport_ ? runEndNs_ - runStartNs_ : 0;
    RunSummary figures;
    figures.framesShown = framesShown_;
    figures.frames = hasReport_ ? reportedFrames_ : framesShown_;
    figures.ticks = hasReport_ ? reportedTicks_ : 0;
    figures.fps = elapsedNs <= 0 ? 0.0
                                 : static_cast<double>(figures.frames) * NsPerSecond /
                                       static_cast<double>(elapsedNs);
    return figures;
}

}  // namespace platform
