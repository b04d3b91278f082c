// A platform for tests of the display: it records what the display hands over and can refuse
// the depth buffer.
#pragma once

#include <vector>

#include "common/fake_platform.h"

namespace testing_support {

class RecordingPlatform : public FakePlatform {
public:
    bool refuseDepthBuffer = false;
    std::vector<platform::ShownFrame> shownFrames;
    std::vector<std::uint8_t> modes;
    const platform::VideoSource* video = nullptr;
    std::vector<std::uint16_t> depth;

    std::uint8_t videoMode() override { return modes.empty() ? platform::TextMode : modes.back(); }
    void setVideoMode(std::uint8_t mode) override { modes.push_back(mode); }
    void attachVideo(const platform::VideoSource& source) override { video = &source; }
    void pageShown(const platform::ShownFrame& frame) override { shownFrames.push_back(frame); }
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) override {
        if (refuseDepthBuffer) {
            return {};
        }
        depth.assign(entries, 0x1234);
        return depth;
    }
};

}  // namespace testing_support
