// A whole machine for runs that go back and on in time: the headless back end's virtual clock
// and frame schedule, the card's output made as time moves, the bank files of the build
// folder, and a record of what every shown frame put out (its picture, and the sound and card
// trace lines made until the next page) that a later run is checked against as it goes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/fake_platform.h"
#include "control/control.h"
#include "platform/pacing.h"
#include "platform/seeker.h"

namespace seek_testing {

inline std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t bytes) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        hash = (hash ^ at[i]) * 0x100000001B3u;
    }
    return hash;
}
constexpr std::uint64_t FnvStart = 0xCBF29CE484222325u;

// What one shown frame put out: its picture as it was handed over, and from that moment to
// the next page the sound (at its sample positions) and the trace lines.
struct FrameOutput {
    std::uint64_t picture = 0;
    std::int64_t firstSample = 0;  // stereo frames made before the page
    std::int64_t samples = 0;
    std::uint64_t sound = FnvStart;
    std::uint64_t lines = 0;
    std::uint64_t trace = FnvStart;
    bool operator==(const FrameOutput&) const = default;
};

class TapeMachine final : public testing_support::FakePlatform {
public:
    // Set before the run.
    std::uint32_t stopAfter = 0;  // a key arrives once this frame is shown; 0: never
    // Called after every page shown with its outputs on, with the frame's number: the place
    // for a test to seek, as a viewer would between two frames.
    std::function<void(TapeMachine&, std::uint32_t)> onFrame;
    // A straight run's outputs: every shown frame is checked against them as its outputs end.
    const std::vector<FrameOutput>* reference = nullptr;

    platform::Seeker seeker{state_};

    // The outputs, indexed by frame: the pictures of the frames shown, and the sound and trace
    // of those whose outputs ran on to the next page.
    std::vector<FrameOutput> outputs;
    std::uint32_t picturesChecked = 0;
    std::uint32_t framesChecked = 0;      // sound and trace
    std::vector<std::string> mismatches;  // the first few
    std::uint32_t mismatchCount = 0;
    std::uint32_t restores = 0;

    TapeMachine() {
        for (const char* name : {"bank0.gus", "bank1.gus", "bank2.gus"}) {
            std::ifstream in(std::string(STARWAKE_BINARY_DIR) + "/" + name, std::ios::binary);
            banks_[name].assign(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }

    // The frame shown last.
    std::uint32_t framesShown() const { return framesShown_; }
    // After the run: the last frame's outputs hold the run's end, which a straight run that
    // went on does not have there, so they are left out.
    void endRun() { openFrame_ = 0; }

    std::uint32_t biosTicks() override {
        poll();
        return platform::biosTicksAt(nowNs_);
    }
    bool isKeyWaiting() override {
        poll();
        return isKeyWaiting_;
    }
    void discardKeys() override { isKeyWaiting_ = false; }
    std::span<const char> environmentBlock() override { return Environment; }
    std::span<const std::uint8_t> commandTail() override { return Tail; }

    platform::FileHandle openFile(std::string_view name) override {
        const auto found = banks_.find(std::string(name));
        if (found == banks_.end() || found->second.empty()) {
            return -1;
        }
        open_ = &found->second;
        offset_ = 0;
        return 0;
    }
    long readFile(platform::FileHandle, std::span<std::uint8_t> into) override {
        const std::size_t count = std::min(into.size(), open_->size() - offset_);
        std::copy_n(open_->begin() + static_cast<long>(offset_), count, into.begin());
        offset_ += count;
        return static_cast<long>(count);
    }

    std::uint8_t videoMode() override { return videoMode_; }
    void setVideoMode(std::uint8_t mode) override { videoMode_ = mode; }
    void attachVideo(const platform::VideoSource& source) override { video_ = &source; }
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) override {
        depth_.resize(entries);
        return depth_;
    }
    void setTimeline(const platform::Timeline& timeline) override {
        timeline_ = timeline;
        pacing_ = platform::pacingFor(std::nullopt, timeline);
    }
    void passStarting(std::uint32_t pass) override {
        seeker.passStarting(framesShown_ + 1);
        if (pass <= 1) {
            pacingOriginNs_ = nowNs_;
        }
    }
    void attachState(platform::StateSource& state) override { seeker.attachDemo(state); }

    void pageShown(const platform::ShownFrame&) override {
        closeFrame();
        const platform::Seeker::Page page = seeker.pageShown(framesShown_ + 1);
        if (seeker.restoredFrame() != 0) {
            ++restores;
        }
        const std::uint32_t frame = ++framesShown_;
        const bool isShown = page == platform::Seeker::Page::Show;
        if (isShown) {
            // A restore changes the page on screen: the one handed over is read again.
            const platform::ShownFrame shown = video_->shownFrame();
            openFrame_ = frame;
            current_ = {};
            current_.picture = fnv1a(fnv1a(FnvStart, shown.pixels.data(), shown.pixels.size()),
                                     shown.palette.data(), shown.palette.size());
            current_.firstSample = audioFrames_;
            checkPicture(frame);
            if (outputs.size() <= frame) {
                outputs.resize(frame + 1);
            }
            outputs[frame].picture = current_.picture;
        }
        moveTimeTo(pacing_.frameEnd(pacingOriginNs_, frame));
        if (isShown) {
            if (frame == stopAfter) {
                isKeyWaiting_ = true;
            }
            if (onFrame) {
                onFrame(*this, frame);
            }
        }
    }

    bool openAudio(platform::AudioSource& source) override {
        audio_ = &source;
        return true;
    }
    void closeAudio() override {
        renderDueAudio();
        audio_ = nullptr;
    }
    void lockAudio() override { ++lockDepth_; }
    void unlockAudio() override {
        if (--lockDepth_ == 0) {
            renderDueAudio();
        }
    }
    bool isTracingCard() const override { return !seeker.isSeeking(); }
    void traceCard(std::string_view line) override {
        if (openFrame_ != 0) {
            ++current_.lines;
            current_.trace = fnv1a(fnv1a(current_.trace, line.data(), line.size()), "\n", 1);
        }
    }

private:
    static constexpr char Environment[] = "ULTRASND=220,1,1,5,5\0";
    static constexpr std::uint8_t Tail[] = {'\r'};
    static constexpr std::size_t ChunkFrames = 2048;

    // The machine's own part of a snapshot: its clock, the card output's position, the frame
    // schedule and the count of shown pages.
    class MachineState final : public platform::StateSource {
    public:
        explicit MachineState(TapeMachine& machine) : machine_(machine) {}
        std::size_t stateBytes() const override {
            platform::StateSizer sizer;
            visit(sizer);
            return sizer.size();
        }
        void saveState(std::span<std::uint8_t> into) override {
            platform::StateWriter writer(into);
            visit(writer);
        }
        void restoreState(std::span<const std::uint8_t> from) override {
            platform::StateReader reader(from);
            visit(reader);
        }

    private:
        template <typename Io>
        void visit(Io& io) const {
            io.field(machine_.nowNs_);
            io.field(machine_.audioFrames_);
            io.field(machine_.pacingOriginNs_);
            io.field(machine_.framesShown_);
        }
        TapeMachine& machine_;
    };

    void poll() { moveTimeTo(nowNs_ + platform::VirtualPollStepNs); }
    void moveTimeTo(std::int64_t ns) {
        nowNs_ = std::max(nowNs_, ns);
        renderDueAudio();
    }
    void renderDueAudio() {
        if (lockDepth_ > 0) {
            return;
        }
        const std::int64_t due = platform::audioFramesAt(nowNs_);
        while (audioFrames_ < due) {
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(due - audioFrames_, ChunkFrames));
            const std::span<std::int16_t> chunk(chunk_.data(), 2 * count);
            if (audio_ != nullptr) {
                audio_->renderAudio(chunk);
            } else {
                std::fill(chunk.begin(), chunk.end(), std::int16_t{0});
            }
            if (openFrame_ != 0) {
                current_.samples += static_cast<std::int64_t>(count);
                current_.sound = fnv1a(current_.sound, chunk.data(), chunk.size_bytes());
            }
            audioFrames_ += static_cast<std::int64_t>(count);
        }
    }

    void noteMismatch(std::uint32_t frame, const char* what) {
        if (++mismatchCount <= 10) {
            mismatches.push_back("frame " + std::to_string(frame) + ": " + what);
        }
    }

    const FrameOutput* referenceOf(std::uint32_t frame) const {
        if (reference == nullptr) {
            return nullptr;
        }
        return frame < reference->size() && (*reference)[frame].picture != 0 ? &(*reference)[frame]
                                                                             : &unknown_;
    }

    void checkPicture(std::uint32_t frame) {
        if (const FrameOutput* want = referenceOf(frame)) {
            ++picturesChecked;
            if (want->picture != current_.picture) {
                noteMismatch(frame,
                             want->picture == 0 ? "not in the straight run" : "picture differs");
            }
        }
    }

    // The outputs of the frame shown last end at the next page. A seek asked for meanwhile
    // cuts them short: the rest of that frame is never put out.
    void closeFrame() {
        if (openFrame_ == 0) {
            return;
        }
        const std::uint32_t frame = openFrame_;
        openFrame_ = 0;
        if (seeker.isSeeking()) {
            return;
        }
        outputs[frame] = current_;
        // The straight run's last frame has its picture only: its end is not a frame's.
        const FrameOutput* want = referenceOf(frame);
        if (want == nullptr || want->samples == 0) {
            return;
        }
        ++framesChecked;
        if (want->firstSample != current_.firstSample) {
            noteMismatch(frame, "sound starts elsewhere");
        } else if (want->samples != current_.samples || want->sound != current_.sound) {
            noteMismatch(frame, "sound differs");
        } else if (want->lines != current_.lines || want->trace != current_.trace) {
            noteMismatch(frame, "trace differs");
        }
    }

    MachineState state_{*this};
    std::map<std::string, std::vector<std::uint8_t>> banks_;
    const std::vector<std::uint8_t>* open_ = nullptr;
    std::size_t offset_ = 0;
    std::uint8_t videoMode_ = platform::TextMode;
    const platform::VideoSource* video_ = nullptr;
    std::vector<std::uint16_t> depth_;
    platform::Timeline timeline_;
    platform::FramePacing pacing_;
    platform::AudioSource* audio_ = nullptr;
    int lockDepth_ = 0;
    std::vector<std::int16_t> chunk_ = std::vector<std::int16_t>(2 * ChunkFrames);
    bool isKeyWaiting_ = false;

    std::int64_t nowNs_ = 0;
    std::int64_t audioFrames_ = 0;
    std::int64_t pacingOriginNs_ = 0;
    std::uint32_t framesShown_ = 0;

    const FrameOutput unknown_{};
    std::uint32_t openFrame_ = 0;  // the frame whose outputs are being gathered; 0: none
    FrameOutput current_;
};

}  // namespace seek_testing
