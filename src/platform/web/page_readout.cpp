/*
 * Passes a run's events on to the page. timelineKnown has to come before the first frameShown,
 * which sends the period kept from it; until then the period is 0, as for an unpaced run.
 */
#include "platform/web/page_readout.h"

#include "platform/web/page_bridge.h"

namespace platform {

void PageReadout::timelineKnown(const FramePacing& pacing, const Timeline&) {
    // Nanoseconds as a fraction, to milliseconds: 1,000,000,000 over 60 gives about 16.67.
    periodMs_ = pacing.isPaced() ? static_cast<double>(pacing.periodNumeratorNs) /
                                       static_cast<double>(pacing.periodDenominator * 1'000'000)
                                 : 0.0;
}

void PageReadout::frameShown(std::uint32_t number, std::int64_t, const ShownFrame& frame) {
    // The page gets bare addresses without lengths, so only a full-sized frame is handed over.
    if (frame.pixels.size() == ScreenPixels && frame.palette.size() == 3 * PaletteEntries) {
        page::showFrame(frame.pixels.data(), frame.palette.data());
    }
    page::frameShown(number, periodMs_);
}

void PageReadout::soundMade(std::span<const std::int16_t> interleavedStereo) {
    page::audioKeep(interleavedStereo.data(), static_cast<int>(interleavedStereo.size()));
}

void PageReadout::runEnded(const RunSummary& summary) {
    page::finished(summary.framesShown, summary.ticks, summary.fps);
}

}  // namespace platform
