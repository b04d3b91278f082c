// What the page's script tells tests and scripts (window.starwake): every shown frame with the
// pacing's period, the card's output of headless runs, and the run's figures at the end.
#pragma once

#include "platform/devices.h"

namespace platform {

class PageReadout final : public OutputSink {
public:
    void timelineKnown(const FramePacing& pacing, const Timeline& timeline) override;
    void frameShown(std::uint32_t number, std::int64_t nowNs, const ShownFrame& frame) override;
    // Headless runs only: without an audio device the card's output is kept for the page.
    void soundMade(std::span<const std::int16_t> interleavedStereo) override;
    void runEnded(const RunSummary& summary) override;

private:
    double periodMs_ = 0;
};

}  // namespace platform
