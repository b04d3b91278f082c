// The sound card's output made on the main thread as emulated time moves: in chunks into a
// buffer the feed owns, held back while the main program holds the card. The headless and the
// web back ends hand each chunk on (to a file, to the page).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The card's output at `percent` of its level (0 to 100), rounded towards zero.
inline void scaleVolume(std::span<std::int16_t> samples, int percent) {
    if (percent >= 100) {
        return;
    }
    for (std::int16_t& sample : samples) {
        sample = static_cast<std::int16_t>(sample * percent / 100);
    }
}

class AudioFeed {
public:
    static constexpr std::size_t ChunkFrames = 2048;

    AudioFeed() : buffer_(2 * ChunkFrames) {}

    // The card's output from now on; null: silence.
    void attach(AudioSource* source) { source_ = source; }
    bool hasSource() const { return source_ != nullptr; }

    // The main program's card lock: nothing is rendered while it is held. unlock() is true when
    // the last hold ends, the moment to catch up on what fell due meanwhile.
    void lock() { ++lockDepth_; }
    bool unlock() { return lockDepth_ > 0 && --lockDepth_ == 0; }
    bool isLocked() const { return lockDepth_ > 0; }

    // Stereo frames made so far.
    std::int64_t framesDone() const { return framesDone_; }
    // A snapshot's count put back: the next frame made is frame `frames`.
    void restartAt(std::int64_t frames) { framesDone_ = frames; }
    // Counts frames up to `frames` as made without making them (nobody listens).
    void skipTo(std::int64_t frames) { framesDone_ = std::max(framesDone_, frames); }

    // Makes the frames up to `frames` (counted from the start), each chunk through
    // `render(AudioSource&, std::span<std::int16_t>)` (silence without a source), and hands
    // it to `take(std::span<const std::int16_t>)`. Nothing while locked: the same sample
    // positions are made at the unlock.
    template <typename Render, typename Take>
    void renderUpTo(std::int64_t frames, Render&& render, Take&& take) {
        if (isLocked()) {
            return;
        }
        while (framesDone_ < frames) {
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(frames - framesDone_, ChunkFrames));
            const std::span<std::int16_t> chunk(buffer_.data(), 2 * count);
            if (source_ != nullptr) {
                render(*source_, chunk);
            } else {
                std::fill(chunk.begin(), chunk.end(), std::int16_t{0});
            }
            take(std::span<const std::int16_t>(chunk));
            framesDone_ += static_cast<std::int64_t>(count);
        }
    }

private:
    AudioSource* source_ = nullptr;
    int lockDepth_ = 0;
    std::int64_t framesDone_ = 0;
    std::vector<std::int16_t> buffer_;
};

}  // namespace platform
