// The figures a run ends with: the demo's own frame and tick count, and the rate over the
// span it measured, timed to the nanosecond.
#pragma once

#include <cstdint>

namespace platform {

struct RunSummary {
    std::uint32_t framesShown = 0;  // pages handed to the display, title pages not counted
    std::uint32_t frames = 0;
    std::uint32_t ticks = 0;
    double fps = 0;
};

// The demo reads its start tick just before its first frame and its end tick just before it
// reports; the span between those two reads is what the rate is timed over. Its own figure
// counts whole BIOS ticks, far too coarse for an unpaced run.
class RunMeasure {
public:
    // At every BIOS tick read, the machine's clock then.
    void tickRead(std::int64_t ns) { lastTickReadNs_ = ns; }
    // As each page is shown; returns the count with this frame.
    std::uint32_t frameShown() {
        if (framesShown_ == 0) {
            runStartNs_ = lastTickReadNs_;
        }
        return ++framesShown_;
    }
    // The demo's report, right after it reads the end tick.
    void reported(std::uint32_t frames, std::uint32_t elapsedTicks) {
        runEndNs_ = lastTickReadNs_;
        reportedFrames_ = frames;
        reportedTicks_ = elapsedTicks;
        hasReport_ = true;
    }
    std::uint32_t framesShown() const { return framesShown_; }
    // Without a report: the frames shown, no ticks and no rate.
    RunSummary summary() const;

private:
    std::uint32_t framesShown_ = 0;
    std::int64_t lastTickReadNs_ = 0;
    std::int64_t runStartNs_ = 0;
    std::int64_t runEndNs_ = 0;
    std::uint32_t reportedFrames_ = 0;
    std::uint32_t reportedTicks_ = 0;
    bool hasReport_ = false;
};

}  // namespace platform
