// Pausing a headless run through the machine's own interface, from another thread: the machine
// stands still, and once it goes on the run is the run it would have been.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "control/control.h"
#include "platform/emulated_pc.h"
#include "platform/headless/headless.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The options of a short run that writes every output a comparison needs.
platform::HostOptions runOptions(const fs::path& dir, std::uint32_t frames) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    platform::HostOptions options;
    options.headless = true;
    options.directory = STARWAKE_BINARY_DIR;
    options.stopAfter = frames;
    options.captureDirectory = (dir / "frames").string();
    options.captureFrames.ranges = {{frames, frames}};
    options.recordAudio = (dir / "sound.wav").string();
    options.traceCard = (dir / "trace.txt").string();
    return options;
}

// Pauses the machine at a shown frame, from the demo's own thread, and keeps what a look at
// the machine needs: the display's picture and the count of samples made.
class PauseAtFrame final : public platform::OutputSink {
public:
    PauseAtFrame(platform::EmulatedPc& machine, std::uint32_t frame)
        : machine_(machine), frame_(frame) {}
    void timePassed(std::int64_t, const platform::VideoSource* video) override { video_ = video; }
    void frameShown(std::uint32_t number, std::int64_t, const platform::ShownFrame&) override {
        if (number == frame_) {
            machine_.pause();
        }
    }
    void soundMade(std::span<const std::int16_t> interleavedStereo) override {
        samples_ += interleavedStereo.size();
    }
    // Only while the machine stands still: the demo's thread touches neither meanwhile.
    std::vector<std::uint8_t> shownPixels() const {
        const platform::ShownFrame frame = video_->shownFrame();
        return {frame.pixels.begin(), frame.pixels.end()};
    }
    std::size_t samples() const { return samples_; }

private:
    platform::EmulatedPc& machine_;
    const std::uint32_t frame_;
    const platform::VideoSource* video_ = nullptr;
    std::size_t samples_ = 0;
};

TEST(MachinePause, StandsStillUntilResumedAndTheRunGoesOnAsIfNeverPaused) {
    constexpr std::uint32_t Frames = 700;
    const fs::path scratch = fs::path(STARWAKE_BINARY_DIR) / "machine-pause";
    const fs::path straight = scratch / "straight";
    const fs::path paused = scratch / "paused";
    {
        const auto machine = platform::makeHeadlessPc(runOptions(straight, Frames));
        ASSERT_TRUE(machine->isReady());
        control::runDemo(*machine);
        ASSERT_TRUE(machine->finish());
    }

    const auto machine = platform::makeHeadlessPc(runOptions(paused, Frames));
    ASSERT_TRUE(machine->isReady());
    auto owned = std::make_unique<PauseAtFrame>(*machine, 300);
    const PauseAtFrame& look = *owned;
    machine->addOutput(std::move(owned));
    std::thread demo([&] { control::runDemo(*machine); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!machine->isPaused() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(machine->isPaused());
    EXPECT_EQ(machine->framesShown(), 300u);
    const std::vector<std::uint8_t> picture = look.shownPixels();
    const std::int64_t now = machine->nowNs();
    const std::size_t samples = look.samples();
    const std::string trace = readFile(paused / "trace.txt");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Nothing moved: no frame, no tick, no sample, no interrupt of the card's timer.
    EXPECT_EQ(look.shownPixels(), picture);
    EXPECT_EQ(machine->nowNs(), now);
    EXPECT_EQ(machine->framesShown(), 300u);
    EXPECT_EQ(look.samples(), samples);
    EXPECT_EQ(readFile(paused / "trace.txt"), trace);
    EXPECT_FALSE(trace.empty()) << "the trace on disk is complete while paused";
    machine->resume();
    demo.join();
    ASSERT_TRUE(machine->finish());

    for (const char* file : {"sound.wav", "trace.txt", "frames/frame-00700.png"}) {
        SCOPED_TRACE(file);
        const std::string expected = readFile(straight / file);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(readFile(paused / file) == expected) << "the paused run differs";
    }
}

}  // namespace
