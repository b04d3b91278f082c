/*
 * Turns machine time into a count of due sample frames and has the feed render the card up to it,
 * chunk by chunk, into the outputs. Closing and unlocking catch up to the time timePassed last
 * stored.
 */
#include "platform/rendered_audio.h"

#include <algorithm>

namespace platform {

bool RenderedAudio::open(AudioSource& card) {
    feed_.attach(&card);
    return true;
}

void RenderedAudio::close() {
    // Must come before the detach, while the card can still render its last due samples.
    renderDue();
    feed_.attach(nullptr);
}

void RenderedAudio::unlock() {
    if (feed_.unlock()) {
        renderDue();
    }
}

void RenderedAudio::timePassed(std::int64_t nowNs) {
    nowNs_ = nowNs;
    renderDue();
}

void RenderedAudio::renderDue() {
    const std::int64_t due = audioFramesAt(nowNs_);
    const bool isRecorded =
        std::any_of(outputs_.begin(), outputs_.end(),
                    [](const std::unique_ptr<OutputSink>& sink) { return sink->recordsSilence(); });
    if (!feed_.hasSource() && !isRecorded) {
        // Nobody listens: the sample positions move on with time all the same.
        if (!feed_.isLocked()) {
            feed_.skipTo(due);
        }
        return;
    }
    feed_.renderUpTo(
        due, [](AudioSource& card, std::span<std::int16_t> chunk) { card.renderAudio(chunk); },
        [this](std::span<const std::int16_t> chunk) {
            // Muting drops the chunk after the card has rendered it, so the card's state moves on.
            if (isMuted_) {
                return;
            }
            for (const std::unique_ptr<OutputSink>& sink : outputs_) {
                sink->soundMade(chunk);
            }
        });
}

}  // namespace platform
