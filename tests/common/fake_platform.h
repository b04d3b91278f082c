// The base of the tests' platforms: a machine with nothing in it. No time passes, no key
// arrives, no file opens, there is no sound device and no memory for the depth buffer, and what
// the display hands over goes nowhere. A test derives from it and overrides what it looks at.
#pragma once

#include "platform/platform.h"

namespace testing_support {

class FakePlatform : public platform::Platform {
public:
    std::uint32_t biosTicks() override { return 0; }
    bool isKeyWaiting() override { return false; }
    void discardKeys() override {}
    std::span<const char> environmentBlock() override { return {}; }
    std::span<const std::uint8_t> commandTail() override { return {}; }
    void printText(std::span<const std::uint8_t>) override {}
    platform::FileHandle openFile(std::string_view) override { return -1; }
    long readFile(platform::FileHandle, std::span<std::uint8_t>) override { return -1; }
    void closeFile(platform::FileHandle) override {}
    std::uint8_t videoMode() override { return platform::TextMode; }
    void setVideoMode(std::uint8_t) override {}
    void attachVideo(const platform::VideoSource&) override {}
    void pageShown(const platform::ShownFrame&) override {}
    void setTimeline(const platform::Timeline&) override {}
    void passStarting(std::uint32_t) override {}
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t) override { return {}; }
    bool openAudio(platform::AudioSource&) override { return false; }
    void closeAudio() override {}
    void lockAudio() override {}
    void unlockAudio() override {}
    bool isTracingCard() const override { return false; }
    void traceCard(std::string_view) override {}
};

}  // namespace testing_support
