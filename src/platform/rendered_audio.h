// The audio path of a machine without an audio device: the card's output made on the main
// thread as machine time moves, and handed to the outputs that take sound.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio_feed.h"
#include "platform/devices.h"

namespace platform {

class RenderedAudio final : public AudioPath {
public:
    explicit RenderedAudio(const std::vector<std::unique_ptr<OutputSink>>& outputs)
        : outputs_(outputs) {}

    bool open(AudioSource& card) override;
    void close() override;
    void lock() override { feed_.lock(); }
    // The samples that fell due meanwhile are made now, at the same sample positions.
    void unlock() override;
    void timePassed(std::int64_t nowNs) override;
    void setMuted(bool isMuted) override { isMuted_ = isMuted; }
    std::int64_t framesMade() const override { return feed_.framesDone(); }
    void setFramesMade(std::int64_t frames) override { feed_.restartAt(frames); }

private:
    void renderDue();

    const std::vector<std::unique_ptr<OutputSink>>& outputs_;
    AudioFeed feed_;
    std::int64_t nowNs_ = 0;
    bool isMuted_ = false;
};

}  // namespace platform
