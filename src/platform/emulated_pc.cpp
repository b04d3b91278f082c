#include "platform/emulated_pc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "platform/audio_feed.h"
#include "platform/console.h"
#include "platform/host_signals.h"
#include "platform/pacing.h"
#include "platform/rendered_audio.h"

namespace platform {
namespace {

// While a paced frame waits, the host's events are taken and the audio device is fed at
// least this often.
constexpr std::int64_t LongestWaitNs = 8'000'000;
// A wait loop that polls again and again without drawing rests this long between polls.
constexpr std::int64_t RestNs = 1'000'000;
// While paused the screen is refreshed and the host's events taken at about its refresh rate.
constexpr std::int64_t PausedWaitNs = NsPerSecond / 60;

}  // namespace

EmulatedPc::EmulatedPc(const HostOptions& options, std::unique_ptr<Clock> clock)
    : options_(options),
      clock_(std::move(clock)),
      audio_(std::make_unique<RenderedAudio>(outputs_)),
      dos_(options_) {
    setMutedVoices(options_.mutedVoices);
    keepVoiceScopes(options_.view.view == View::Voices);
    schedule_.setPacing(pacingFor(options_.fps, timeline_), 0);
    if (!options_.traceCard.empty() && !trace_.open(options_.traceCard)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(options_.traceCard).c_str(),
                     trace_.failure().c_str());
        traceOpened_ = false;
    }
    deliverStopKey(0);
    if (options_.from) {
        static_cast<void>(seeker_.seek(*options_.from));
        audio_->setMuted(true);
        clock_->setVirtual(true);
    }
}

EmulatedPc::~EmulatedPc() {
    // The audio path stops first: an audio device's thread may trace to the very end.
    audio_.reset();
    screen_.reset();
    trace_.close();
}

void EmulatedPc::addOutput(std::unique_ptr<OutputSink> output) {
    outputs_.push_back(std::move(output));
    endedFor_.push_back(false);
}

bool EmulatedPc::isReady() const {
    return traceOpened_ &&
           std::all_of(outputs_.begin(), outputs_.end(),
                       [](const std::unique_ptr<OutputSink>& output) { return output->isReady(); });
}

std::uint32_t EmulatedPc::biosTicks() {
    restIfWaiting();
    poll();
    const std::int64_t now = clock_->nowNs();
    measure_.tickRead(now);
    return biosTicksAt(now);
}

bool EmulatedPc::isKeyWaiting() {
    restIfWaiting();
    poll();
    return !keys_.isEmpty();
}

void EmulatedPc::restIfWaiting() {
    // The frame loop polls once a frame and never rests here; virtual time never waits.
    if (!clock_->isVirtual() && ++pollsSinceFrame_ > 1) {
        hostWait(RestNs);
    }
}

void EmulatedPc::hostWait(std::int64_t ns) {
    if (screen_) {
        screen_->wait(screenView(), ns);
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }
}

void EmulatedPc::poll() {
    serviceHost();
    if (clock_->isVirtual()) {
        moveTimeTo(clock_->nowNs() + pollStepNs_);
    } else {
        timeMoved();
    }
}

void EmulatedPc::serviceHost() {
    collectHostEvents();
    serviceScreen();
    // On the way to a seek's target the machine runs; it stands still once there.
    if (isPauseWanted_.load(std::memory_order_acquire) && !isPassingOver()) {
        standStillWhilePaused();
    }
}

void EmulatedPc::moveTimeTo(std::int64_t ns) {
    clock_->moveTo(ns);
    timeMoved();
}

void EmulatedPc::timeMoved() {
    const std::int64_t now = clock_->nowNs();
    audio_->timePassed(now);
    trace_.flush();
    if (!isPassingOver()) {
        for (const std::unique_ptr<OutputSink>& output : outputs_) {
            output->timePassed(now, video_);
        }
    }
    endRunForFailedOutputs();
}

std::int64_t EmulatedPc::pacingNs() {
    const std::optional<std::int64_t> device = audio_->deviceClockNs();
    if (!device) {
        return clock_->nowNs();
    }
    lastPacingNs_ = std::max(lastPacingNs_, *device);
    return lastPacingNs_;
}

void EmulatedPc::waitForPacing(std::int64_t ns) {
    for (std::int64_t now = pacingNs(); now < ns; now = pacingNs()) {
        hostWait(std::min(ns - now, LongestWaitNs));
        serviceHost();
        if (clock_->isVirtual()) {
            // A seek asked for while the frame waited: the frame ends at its mark at once.
            moveTimeTo(ns);
            return;
        }
        timeMoved();
    }
}

ScreenView EmulatedPc::screenView() const {
    ScreenView view;
    view.video = video_;
    view.isDisplayOn = videoMode_ == GraphicsMode;
    view.pass = pass_;
    view.framesShown = measure_.framesShown();
    view.machineNs = clock_->nowNs();
    view.isPaused = isStandingStill_.load(std::memory_order_relaxed);
    view.isExploring = isPauseWanted_.load(std::memory_order_relaxed);
    view.shownFrame = shownFrame_;
    view.frameInPass = shownFrame_ == 0 ? 0 : shownFrame_ - seeker_.passStartOf(shownFrame_) + 1;
    view.timeline = &timeline_;
    view.speedLog2 = clock_->speed();
    view.views = views_;
    view.mutedVoices = mutedVoices();
    return view;
}

void EmulatedPc::serviceScreen() {
    if (screen_) {
        screen_->service(*this, screenView());
    }
}

void EmulatedPc::collectHostEvents() {
    if (takeSignalKey()) {
        keys_.push(EscKey);
    }
    if (trace_.hasFailed() && !traceReported_) {
        traceReported_ = true;
        reportWriteFailure(options_.traceCard, trace_.failure());
    }
}

void EmulatedPc::endRunForFailedOutputs() {
    // An output that has failed records nothing more: the demo ends as a key would end it,
    // rather than draw on for nothing.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!endedFor_[i] && outputs_[i]->hasFailed()) {
            endedFor_[i] = true;
            keys_.push(EscKey);
        }
    }
}

void EmulatedPc::keyPressed(std::uint16_t biosKey) {
    if (isPauseWanted_.load(std::memory_order_relaxed)) {
        resume();  // the key that goes on is swallowed
        return;
    }
    keys_.push(biosKey);
}

void EmulatedPc::pauseToggled() {
    isPauseWanted_.store(!isPauseWanted_.load(std::memory_order_relaxed),
                         std::memory_order_release);
}

void EmulatedPc::standStillWhilePaused() {
    // The audio path goes quiet before the clock stops, and the clock runs again before it
    // plays: a device's thread never times the card by a clock that stands still.
    audio_->setPaused(true);
    clock_->pause();
    isStandingStill_.store(true, std::memory_order_release);
    // While the machine stands still the trace on disk is complete, for whoever reads it.
    trace_.flushToDisk();
    while (isPauseWanted_.load(std::memory_order_acquire) && !isPassingOver()) {
        collectHostEvents();
        if (!keys_.isEmpty()) {
            break;  // a close or a signal: the demo ends with its end screen
        }
        serviceScreen();
        hostWait(PausedWaitNs);
    }
    // A seek leaves the pause to run to its target, where the machine stands still again.
    if (!isPassingOver()) {
        isPauseWanted_.store(false, std::memory_order_release);
    }
    clock_->resume();
    audio_->setPaused(false);
    isStandingStill_.store(false, std::memory_order_release);
    serviceScreen();
}

void EmulatedPc::deliverStopKey(std::uint32_t framesShown) {
    if (options_.stopAfter && *options_.stopAfter == framesShown) {
        keys_.push(EscKey);
    }
}

void EmulatedPc::printText(std::span<const std::uint8_t> text) {
    const std::string out = dosTextToUtf8(text);
    if (screen_ && screen_->showText(out)) {
        return;
    }
    dos_.print(out);
}

void EmulatedPc::attachViews(ViewSource& source) {
    views_ = &source;
    source.listenTo(*scopes_, mutedVoices_);
    for (const std::unique_ptr<OutputSink>& output : outputs_) {
        output->viewsAttached(source);
    }
}

void EmulatedPc::setVideoMode(std::uint8_t mode) {
    videoMode_ = mode;
    const bool isOn = mode == GraphicsMode;
    if (screen_) {
        screen_->displayChanged(isOn, *this);
    }
    if (!isPassingOver()) {
        outputsSawDisplayOn_ = isOn;
        for (const std::unique_ptr<OutputSink>& output : outputs_) {
            output->displayChanged(isOn, clock_->nowNs());
        }
    }
    if (!isOn) {
        dos_.startFreshLine();
    }
    serviceScreen();
}

void EmulatedPc::pageShown(const ShownFrame& handedOver) {
    // Every snapshot stands for this moment: the page handed over, nothing of it done yet.
    const bool wasPassingOver = isPassingOver();
    const Seeker::Page page = [&] {
        const AudioLock lock(*this);
        return seeker_.pageShown(measure_.framesShown() + 1);
    }();
    const bool isShown = page == Seeker::Page::Show;
    if (wasPassingOver && isShown) {
        passingOverEnded();
    }
    // A snapshot put back puts another page on screen: the one handed over is read again.
    const ShownFrame frame = seeker_.restoredFrame() != 0 ? video_->shownFrame() : handedOver;
    pollsSinceFrame_ = 0;
    const std::uint32_t number = measure_.frameShown();
    const std::optional<std::int64_t> end = schedule_.frameShown(pacingNs());
    if (isShown) {
        shownFrame_ = number;
        for (const std::unique_ptr<OutputSink>& output : outputs_) {
            output->frameShown(number, clock_->nowNs(), frame);
        }
    }
    if (!end) {
        poll();
    } else if (clock_->isVirtual()) {
        // Each shown frame ends at its mark exactly, however the demo polled meanwhile. A
        // pause (a seek's target) stands still on this frame: the next page may come without
        // a poll between, at a pass's end.
        moveTimeTo(*end);
        serviceHost();
    } else if (!isShown) {
        poll();  // on the way to a target nothing waits
    } else {
        waitForPacing(*end);
        poll();
    }
    deliverStopKey(number);
}

void EmulatedPc::passingOverEnded() {
    clock_->setVirtual(false);
    audio_->setMuted(false);
    const bool isOn = videoMode_ == GraphicsMode;
    if (isOn != outputsSawDisplayOn_) {
        outputsSawDisplayOn_ = isOn;
        for (const std::unique_ptr<OutputSink>& output : outputs_) {
            output->displayChanged(isOn, clock_->nowNs());
        }
    }
    if (pass_ != 0) {
        for (const std::unique_ptr<OutputSink>& output : outputs_) {
            output->passStarting(pass_, measure_.framesShown());
        }
    }
}

bool EmulatedPc::seek(std::uint32_t frame) {
    if (!seeker_.seek(frame)) {
        return false;
    }
    // The frames on the way take their nominal time, with the card's output made meanwhile
    // on this thread, as in a straight run; from the target on the clock runs as before.
    audio_->setMuted(true);
    clock_->setVirtual(true);
    isPauseWanted_.store(true, std::memory_order_release);
    return true;
}

void EmulatedPc::exploreMoved(Move move) {
    if (move == Move::Slower || move == Move::Faster) {
        constexpr int Slowest = -3;  // 1/8x
        constexpr int Fastest = 2;   // 4x
        clock_->setSpeed(
            std::clamp(clock_->speed() + (move == Move::Faster ? 1 : -1), Slowest, Fastest));
        return;
    }
    if (!isPauseWanted_.load(std::memory_order_relaxed) || shownFrame_ == 0) {
        return;
    }
    // A key held down moves on from where the last move is going, not from the frame shown.
    const std::int64_t from = seeker_.isSeeking() ? seeker_.target() : shownFrame_;
    const std::int64_t passFrames = std::max<std::uint32_t>(timeline_.passFrames, 1);
    const std::int64_t second =
        timeline_.passNs <= 0
            ? 1
            : std::max<std::int64_t>(
                  1, (passFrames * NsPerSecond + timeline_.passNs / 2) / timeline_.passNs);
    const std::int64_t bar = timeline_.framesPerBar != 0 ? timeline_.framesPerBar : second;
    const std::int64_t passStart = seeker_.passStartOf(static_cast<std::uint32_t>(from));
    std::int64_t target = from;
    switch (move) {
        case Move::StepBack:
            target = from - 1;
            break;
        case Move::StepOn:
            target = from + 1;
            break;
        case Move::SecondBack:
            target = from - second;
            break;
        case Move::SecondOn:
            target = from + second;
            break;
        case Move::BarBack:
            target = from - bar;
            break;
        case Move::BarOn:
            target = from + bar;
            break;
        case Move::PassStart:
            target = passStart;
            break;
        case Move::PassEnd:
            target = passStart + passFrames - 1;
            break;
        case Move::Slower:
        case Move::Faster:
            break;
    }
    target = std::clamp<std::int64_t>(target, 1, UINT32_MAX);
    if (target != from) {
        static_cast<void>(seek(static_cast<std::uint32_t>(target)));
    }
}

bool EmulatedPc::step(int frames) {
    const std::int64_t target = std::int64_t{shownFrame_} + frames;
    if (target < 1 || target > std::int64_t{UINT32_MAX}) {
        return false;
    }
    return seek(static_cast<std::uint32_t>(target));
}

void EmulatedPc::keepSnapshots(std::size_t slots) {
    snapshotSlots_ = slots;
    if (timeline_.passFrames != 0) {
        setTimeline(timeline_);
    }
}

std::size_t EmulatedPc::MachineState::stateBytes() const {
    StateSizer sizer;
    std::int64_t clockNs = 0;
    std::int64_t audioFrames = 0;
    sizer.field(clockNs);
    sizer.field(audioFrames);
    sizer.field(machine_.schedule_);
    sizer.field(machine_.measure_);
    sizer.field(machine_.pass_);
    sizer.field(machine_.lastPacingNs_);
    return sizer.size();
}

void EmulatedPc::MachineState::saveState(std::span<std::uint8_t> into) {
    StateWriter writer(into);
    writer.field(machine_.clock_->nowNs());
    writer.field(machine_.audio_->framesMade());
    writer.field(machine_.schedule_);
    writer.field(machine_.measure_);
    writer.field(machine_.pass_);
    writer.field(machine_.lastPacingNs_);
}

void EmulatedPc::MachineState::restoreState(std::span<const std::uint8_t> from) {
    StateReader reader(from);
    std::int64_t clockNs = 0;
    std::int64_t audioFrames = 0;
    reader.field(clockNs);
    reader.field(audioFrames);
    reader.field(machine_.schedule_);
    reader.field(machine_.measure_);
    reader.field(machine_.pass_);
    reader.field(machine_.lastPacingNs_);
    machine_.clock_->setTo(clockNs);
    machine_.audio_->setFramesMade(audioFrames);
    // The audio path's own idea of the time goes back with it, or it would make the samples
    // up to the time it last heard of.
    machine_.audio_->timePassed(clockNs);
}

void EmulatedPc::setTimeline(const Timeline& timeline) {
    timeline_ = timeline;
    schedule_.setPacing(pacingFor(options_.fps, timeline_), timeline_.passFrames);
    pollStepNs_ = virtualPollStep(schedule_.pacing());
    if (snapshotSlots_ != 0 && timeline_.passFrames != 0 && timeline_.passNs > 0) {
        // Half a second of the pass between two snapshots: a seek then runs on through 20
        // frames at most, a few milliseconds even where the frames are dearest.
        const auto interval = static_cast<std::uint32_t>(std::max<std::int64_t>(
            1, std::int64_t{timeline_.passFrames} * NsPerSecond / 2 / timeline_.passNs));
        seeker_.keepSnapshots(interval, snapshotSlots_);
    }
    for (const std::unique_ptr<OutputSink>& output : outputs_) {
        output->timelineKnown(schedule_.pacing(), timeline_);
    }
}

void EmulatedPc::passStarting(std::uint32_t pass) {
    seeker_.passStarting(measure_.framesShown() + 1);
    schedule_.passStarting(pass, pacingNs());
    pass_ = pass;
    if (!isPassingOver()) {
        for (const std::unique_ptr<OutputSink>& output : outputs_) {
            output->passStarting(pass, measure_.framesShown());
        }
    }
}

std::span<std::uint16_t> EmulatedPc::allocateDepthBuffer(std::size_t entries) {
    if (options_.failDepthBuffer || depth_) {
        return {};
    }
    depth_.reset(new (std::nothrow) std::uint16_t[entries]);
    if (!depth_) {
        return {};
    }
    return {depth_.get(), entries};
}

bool EmulatedPc::openAudio(AudioSource& source) {
    if (options_.noSound) {
        return false;
    }
    cardOutput_.card = &source;
    const bool takesStems =
        std::any_of(outputs_.begin(), outputs_.end(),
                    [](const std::unique_ptr<OutputSink>& output) { return output->takesStems(); });
    if (takesStems) {
        stems_.assign(std::size_t{CardVoices} * 2 * AudioFeed::ChunkFrames, 0);
    }
    audio_->setMuted(isPassingOver());
    return audio_->open(cardOutput_);
}

void EmulatedPc::CardOutput::renderAudio(std::span<std::int16_t> interleavedStereo) {
    // An audio device's thread must not touch isRenderingAudio_ or the stems.
    const bool isMainThread = std::this_thread::get_id() == machine_.mainThread_;
    VoiceTaps taps;
    taps.mutedVoices = machine_.mutedVoices();
    if (machine_.keepsScopes_.load(std::memory_order_relaxed)) {
        taps.scopes = machine_.scopes_.get();
    }
    std::vector<std::int16_t>& stems = machine_.stems_;
    const std::size_t stemSamples = stems.size() / CardVoices;
    if (isMainThread && !stems.empty() && interleavedStereo.size() > stemSamples) {
        // Longer than a stem holds: in pieces that fit.
        for (std::size_t done = 0; done < interleavedStereo.size(); done += stemSamples) {
            renderAudio(interleavedStereo.subspan(
                done, std::min(stemSamples, interleavedStereo.size() - done)));
        }
        return;
    }
    // On the way to a seek's frame nothing goes out, the stems neither.
    const bool keepsStems = isMainThread && !stems.empty() && !machine_.isPassingOver();
    if (keepsStems) {
        for (int voice = 0; voice < CardVoices; ++voice) {
            taps.stems[static_cast<std::size_t>(voice)] =
                stems.data() + static_cast<std::size_t>(voice) * stemSamples;
        }
    }
    if (isMainThread) {
        machine_.isRenderingAudio_ = true;
    }
    card->renderAudio(interleavedStereo, taps);
    if (isMainThread) {
        machine_.isRenderingAudio_ = false;
    }
    const int percent = machine_.options_.volumePercent;
    scaleVolume(interleavedStereo, percent);
    if (!keepsStems) {
        return;
    }
    for (int voice = 0; voice < CardVoices; ++voice) {
        const std::span<std::int16_t> stem(taps.stems[static_cast<std::size_t>(voice)],
                                           interleavedStereo.size());
        scaleVolume(stem, percent);
        for (const std::unique_ptr<OutputSink>& output : machine_.outputs_) {
            if (output->takesStems()) {
                output->stemMade(voice, stem);
            }
        }
    }
}

void EmulatedPc::traceCard(std::string_view line) {
    // The thread is compared first: an audio device's thread must not read isRenderingAudio_.
    if (std::this_thread::get_id() != mainThread_ || isRenderingAudio_) {
        trace_.queueLine(line);
    } else {
        trace_.writeLine(line);
    }
}

void EmulatedPc::reportWriteFailure(const std::string& path, const std::string& reason) {
    if (std::find(failedOutputs_.begin(), failedOutputs_.end(), path) != failedOutputs_.end()) {
        return;
    }
    failedOutputs_.push_back(path);
    std::fprintf(stderr, "starwake: cannot write %s: %s\n", quote(path).c_str(), reason.c_str());
    keys_.push(EscKey);
}

bool EmulatedPc::finish() {
    if (finished_) {
        return true;
    }
    finished_ = true;
    // What fell due is made and handed on, and the audio path stops: the trace's last lines
    // are in.
    audio_->close();
    bool isWhole = true;
    for (const std::unique_ptr<OutputSink>& output : outputs_) {
        isWhole = output->finish() && isWhole;
    }
    trace_.close();
    collectHostEvents();
    const RunSummary figures = summary();
    for (const std::unique_ptr<OutputSink>& output : outputs_) {
        output->runEnded(figures);
    }
    printSummary();
    return isWhole && failedOutputs_.empty();
}

void EmulatedPc::printSummary() const {
    const RunSummary figures = summary();
    std::fprintf(stderr, "frames=%u ticks=%u fps=%.1f\n", figures.frames, figures.ticks,
                 figures.fps);
}

}  // namespace platform
