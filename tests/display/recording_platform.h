// A platform for tests of the display: it records what the display hands over and can refuse
// the depth buffer.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace testing_support {

class RecordingPlatform : public platform::Platform {
public:
    bool refuseDepthBuffer = false;
    std::vector<int> shownPages;
    std::vector<std::uint8_t> modes;
    platform::VideoSource video;
    std::vector<std::uint16_t> depth;

    std::uint32_t biosTicks() override { return 0; }
    bool isKeyWaiting() override { return false; }
    void discardKeys() override {}
    std::span<const char> environmentBlock() override { return {}; }
    std::span<const std::uint8_t> commandTail() override { return {}; }
    void printText(std::span<const std::uint8_t>) override {}
    platform::FileHandle openFile(std::string_view) override { return -1; }
    long readFile(platform::FileHandle, std::span<std::uint8_t>) override { return -1; }
    void closeFile(platform::FileHandle) override {}
    std::uint8_t videoMode() override { return modes.empty() ? 3 : modes.back(); }
    void setVideoMode(std::uint8_t mode) override { modes.push_back(mode); }
    void attachVideo(const platform::VideoSource& source) override { video = source; }
    void pageShown(int pageIndex) override { shownPages.push_back(pageIndex); }
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) override {
        if (refuseDepthBuffer) {
            return {};
        }
        depth.assign(entries, 0x1234);
        return depth;
    }
    bool openAudio(platform::AudioSource&) override { return false; }
    void closeAudio() override {}
    void lockAudio() override {}
    void unlockAudio() override {}
    bool isTracingCard() const override { return false; }
    void traceCard(std::string_view) override {}
};

}  // namespace testing_support
