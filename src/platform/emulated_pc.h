// The emulated PC: every operation the demo takes from the old machine, written once. A back
// end hands it a clock, a screen and an audio path, and the outputs the run asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/card_trace_file.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/frame_schedule.h"
#include "platform/host_options.h"
#include "platform/key_ring.h"
#include "platform/platform.h"
#include "platform/run_summary.h"
#include "platform/views.h"

#include "platform/seeker.h"

namespace platform {

class EmulatedPc final : public Platform, private HostInput, private OutputReports {
public:
    // Opens the card trace when asked for; isReady() tells whether it could be.
    EmulatedPc(const HostOptions& options, std::unique_ptr<Clock> clock);
    ~EmulatedPc() override;
    EmulatedPc(const EmulatedPc&) = delete;
    EmulatedPc& operator=(const EmulatedPc&) = delete;

    // The devices and outputs, handed over before the run. Without a screen the machine shows
    // nothing and takes no host events; without an audio path the card's output is made on the
    // main thread as time moves and goes to the outputs.
    void setScreen(std::unique_ptr<Screen> screen) { screen_ = std::move(screen); }
    void setAudioPath(std::unique_ptr<AudioPath> audio) { audio_ = std::move(audio); }
    void addOutput(std::unique_ptr<OutputSink> output);
    // What an output reports through: a failed write, a fresh console line.
    OutputReports& reports() { return *this; }
    const HostOptions& options() const { return options_; }

    std::uint32_t biosTicks() override;
    bool isKeyWaiting() override;
    void discardKeys() override { keys_.discard(); }
    std::span<const char> environmentBlock() override { return dos_.environmentBlock(); }
    std::span<const std::uint8_t> commandTail() override { return dos_.commandTail(); }
    void printText(std::span<const std::uint8_t> text) override;
    FileHandle openFile(std::string_view name) override { return dos_.openFile(name); }
    long readFile(FileHandle file, std::span<std::uint8_t> into) override {
        return dos_.readFile(file, into);
    }
    void closeFile(FileHandle file) override { dos_.closeFile(file); }
    std::uint8_t videoMode() override { return videoMode_; }
    void setVideoMode(std::uint8_t mode) override;
    void attachVideo(const VideoSource& source) override { video_ = &source; }
    void attachViews(ViewSource& source) override;
    // The demo's views, once it has attached them; null before.
    ViewSource* views() const { return views_; }
    void pageShown(const ShownFrame& frame) override;
    void setTimeline(const Timeline& timeline) override;
    void passStarting(std::uint32_t pass) override;
    void attachState(StateSource& state) override { seeker_.attachDemo(state); }
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) override;
    [[nodiscard]] bool openAudio(AudioSource& source) override;
    void closeAudio() override { audio_->close(); }
    void lockAudio() override { audio_->lock(); }
    void unlockAudio() override { audio_->unlock(); }
    // Not on the way to a seek's target: those frames put nothing out.
    bool isTracingCard() const override { return trace_.isOpen() && !seeker_.isSeeking(); }
    // From the main program the line is written at once; from the audio path it is queued for
    // the main program's next poll.
    void traceCard(std::string_view line) override;
    void reportAverage(std::uint32_t frames, std::uint32_t elapsedTicks) override {
        measure_.reported(frames, elapsedTicks);
    }

    // The transport. pause() and resume() may be called from any thread; the machine stops at
    // its next poll and stays inside it, its clock, the card's timer and the frame schedule
    // standing still, until resumed. isPaused() is true once it stands still.
    void pause() { isPauseWanted_.store(true, std::memory_order_release); }
    void resume() { isPauseWanted_.store(false, std::memory_order_release); }
    bool isPaused() const { return isStandingStill_.load(std::memory_order_acquire); }

    // The voices of the card left out of what is heard (bit n: voice n), from any thread; the
    // card plays on as before, so its trace is unchanged.
    void setMutedVoices(std::uint32_t voices) {
        mutedVoices_.store(voices, std::memory_order_relaxed);
    }
    std::uint32_t mutedVoices() const { return mutedVoices_.load(std::memory_order_relaxed); }
    // Whether each voice's last moments are kept for the voice panel (it costs the mixer a
    // pass over each voice apart), from any thread.
    void keepVoiceScopes(bool keeps) { keepsScopes_.store(keeps, std::memory_order_relaxed); }

    // Exploring the run: the moves of the window's keys, the page's controls, --from and the
    // tests, all on the main thread. A seek shows frame `frame` (counted as shown pages are,
    // from 1, across passes) as a straight run shows it, and stands still there; the frames
    // on the way are made as ever and put nothing out. false, and nothing changes, when no
    // snapshot reaches the frame (a frame behind, without snapshots). The machine gets there
    // at its next shown page, so a seek asked for while it stands still takes it out of the
    // pause until then. play() goes on from the frame shown, with its sound.
    bool seek(std::uint32_t frame);
    // The frame `frames` on from the one shown (back when negative), within the run.
    bool step(int frames);
    void play() { resume(); }
    // The frame on screen: the last page shown with its outputs; 0 before the first.
    std::uint32_t shownFrame() const { return shownFrame_; }
    bool isSeeking() const { return seeker_.isSeeking(); }
    // Snapshots for going back, half a second of the pass apart: the window and the page keep
    // them; a headless run only when asked for. `slots` bounds their memory: about 90 KB
    // each, 190 a pass, and the default holds two passes.
    void keepSnapshots(std::size_t slots = DefaultSnapshotSlots);
    static constexpr std::size_t DefaultSnapshotSlots = 384;
    const Seeker& seeker() const { return seeker_; }

    // false when an output named on the command line could not be set up.
    bool isReady() const;
    // Machine time in nanoseconds since start.
    std::int64_t nowNs() const { return clock_->nowNs(); }
    std::uint32_t framesShown() const { return measure_.framesShown(); }
    // The run's figures: the demo's reported frames and ticks (without a report, the frames
    // shown and no ticks) and the rate over the span it measured.
    RunSummary summary() const { return measure_.summary(); }
    // The summary line on stderr, `frames=N ticks=T fps=X.Y`.
    void printSummary() const;
    // After the run, once: the card's last output made, every output finished and the trace
    // closed, and the summary handed to the outputs. false when an output failed.
    bool finish();

    void reportWriteFailure(const std::string& path, const std::string& reason) override;
    void startFreshConsoleLine() override { dos_.startFreshLine(); }

private:
    // The card's output as the audio path takes it: at the host's volume, and with the trace
    // lines made meanwhile counted as the audio path's.
    class CardOutput final : public AudioSource {
    public:
        explicit CardOutput(EmulatedPc& machine) : machine_(machine) {}
        void renderAudio(std::span<std::int16_t> interleavedStereo) override;
        AudioSource* card = nullptr;

    private:
        EmulatedPc& machine_;
    };

    // The machine's own part of a snapshot: its clock, the card output's position, the frame
    // schedule, the count of shown pages and the pass.
    class MachineState final : public StateSource {
    public:
        explicit MachineState(EmulatedPc& machine) : machine_(machine) {}
        std::size_t stateBytes() const override;
        void saveState(std::span<std::uint8_t> into) override;
        void restoreState(std::span<const std::uint8_t> from) override;

    private:
        EmulatedPc& machine_;
    };
    // The outputs hear of nothing while frames are passed over on the way to a seek's target;
    // once it is reached they are told what they missed and still need.
    bool isPassingOver() const { return seeker_.isSeeking(); }
    void passingOverEnded();

    void keyPressed(std::uint16_t biosKey) override;
    void closeRequested() override { keys_.push(EscKey); }
    void pauseToggled() override;
    void exploreMoved(Move move) override;
    void voicesMuted(std::uint32_t voices) override { setMutedVoices(voices); }
    void voicePanelShown(bool isShown) override { keepVoiceScopes(isShown); }

    // A poll: the host's events come in and time moves on (a step of a virtual clock).
    void poll();
    // The host's events, the screen's refresh, and the pause when one is asked for.
    void serviceHost();
    // A wait loop polls again and again without drawing: the host gets a rest.
    void restIfWaiting();
    // Lets the host run for up to `ns` of its own time.
    void hostWait(std::int64_t ns);
    // Virtual time to `ns`, then what follows from time moving.
    void moveTimeTo(std::int64_t ns);
    void timeMoved();
    // Waits until `ns` on the pacing clock, the screen refreshed and the audio fed meanwhile.
    void waitForPacing(std::int64_t ns);
    // The clock shown frames are paced by: the audio device's own where it has one.
    std::int64_t pacingNs();
    void serviceScreen();
    ScreenView screenView() const;
    // Takes a signal key into the ring and reports a failed trace write.
    void collectHostEvents();
    // An output that has stopped after a failure ends the run, once.
    void endRunForFailedOutputs();
    // Stays here while paused, showing the screen and taking the host's events.
    void standStillWhilePaused();
    // --stop-after: a key arrives once that many frames have been shown.
    void deliverStopKey(std::uint32_t framesShown);

    const HostOptions options_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Screen> screen_;
    std::vector<std::unique_ptr<OutputSink>> outputs_;
    std::vector<bool> endedFor_;  // the outputs whose failure has ended the run
    std::unique_ptr<AudioPath> audio_;
    CardOutput cardOutput_{*this};
    Dos dos_;
    KeyRing keys_;
    CardTraceFile trace_;
    bool traceOpened_ = true;
    bool traceReported_ = false;
    std::unique_ptr<std::uint16_t[]> depth_;
    std::uint8_t videoMode_ = TextMode;
    const VideoSource* video_ = nullptr;
    ViewSource* views_ = nullptr;
    Timeline timeline_;
    FrameSchedule schedule_;
    std::int64_t pollStepNs_ = VirtualPollStepNs;  // how far a poll moves a virtual clock
    std::int64_t lastPacingNs_ = 0;                // the device's clock never runs back
    std::uint32_t pass_ = 0;
    std::uint32_t shownFrame_ = 0;
    std::size_t snapshotSlots_ = 0;     // 0: no snapshots
    bool outputsSawDisplayOn_ = false;  // the outputs were told the display is on
    MachineState machineState_{*this};
    Seeker seeker_{machineState_};
    int pollsSinceFrame_ = 0;
    RunMeasure measure_;
    std::atomic<bool> isPauseWanted_{false};
    std::atomic<std::uint32_t> mutedVoices_{0};
    // Each voice's last moments for the voice panel, kept while it may be looked at.
    std::unique_ptr<VoiceScopes> scopes_ = std::make_unique<VoiceScopes>();
    std::atomic<bool> keepsScopes_{false};
    // Each voice's share of the chunk being made on the main thread, CardVoices of them, when an
    // output takes stems; empty otherwise.
    std::vector<std::int16_t> stems_;
    std::atomic<bool> isStandingStill_{false};
    // Trace lines made on another thread (an audio device's), or while the main thread makes
    // the card's output, are the audio path's. Only the main thread touches isRenderingAudio_.
    const std::thread::id mainThread_ = std::this_thread::get_id();
    bool isRenderingAudio_ = false;
    std::vector<std::string> failedOutputs_;  // the files reported so far
    bool finished_ = false;
};

}  // namespace platform
