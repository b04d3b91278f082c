// What a back end hands the emulated PC: a clock, a screen and an audio path, and the outputs
// a run feeds. The machine does everything else once, for every back end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/pacing.h"
#include "platform/platform.h"
#include "platform/run_summary.h"
#include "platform/video.h"
#include "platform/views.h"

namespace platform {

// The machine's time.
class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds of machine time since start, the time spent paused left out. Any thread may
    // read it (the audio device's thread does).
    virtual std::int64_t nowNs() const = 0;
    // A virtual clock moves only when the machine moves it; a real one moves by itself, and
    // the machine waits on it by letting the host run.
    virtual bool isVirtual() const = 0;
    // A virtual clock moves on to `ns`, never back; a real one ignores it.
    virtual void moveTo(std::int64_t ns) = 0;
    // Stands still until resume(): a real clock leaves the time between out.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Reads `ns` from now on, earlier or later: a snapshot's time put back.
    virtual void setTo(std::int64_t ns) = 0;
    // A real clock may run as a virtual one for a while (the frames on the way to a seek's
    // target, which take their nominal time as in a straight run) and then run on from the
    // time it reached.
    virtual void setVirtual(bool isVirtual) { static_cast<void>(isVirtual); }
    // The speed a real clock runs at against the host's: 2 to this power, -3 (1/8x) to 2 (4x).
    // The whole machine goes slower or faster with it; a virtual clock has no speed.
    virtual void setSpeed(int speedLog2) { static_cast<void>(speedLog2); }
    virtual int speed() const { return 0; }
};

// What the host's events do to the machine.
class HostInput {
public:
    // A key for the BIOS buffer: scan code in the high byte, character in the low one.
    virtual void keyPressed(std::uint16_t biosKey) = 0;
    // The window was closed: the demo ends as a key ends it.
    virtual void closeRequested() = 0;
    virtual void pauseToggled() = 0;
    // The window's and the page's moves while the machine stands still.
    // Slower and Faster halve and double the speed, playing or paused.
    enum class Move {
        StepBack,
        StepOn,
        SecondBack,
        SecondOn,
        BarBack,
        BarOn,
        PassStart,
        PassEnd,
        Slower,
        Faster,
    };
    virtual void exploreMoved(Move move) = 0;
    // The window's and the page's listening: voices left out of the sound (bit n: voice n),
    // and whether the voice panel is on screen (its scopes cost the mixer a little).
    virtual void voicesMuted(std::uint32_t voices) = 0;
    virtual void voicePanelShown(bool isShown) = 0;

protected:
    ~HostInput() = default;
};

// What the machine tells a screen at every service.
struct ScreenView {
    const VideoSource* video = nullptr;  // null until the display is set up
    bool isDisplayOn = false;            // the graphics mode is set
    std::uint32_t pass = 0;              // 0 before the first pass
    std::uint32_t framesShown = 0;
    std::int64_t machineNs = 0;
    bool isPaused = false;
    // Paused, or on the way to a frame to stand still on: the keys that move through the run
    // mean those moves.
    bool isExploring = false;
    // Where the frame on screen stands, for the read-out of a machine standing still.
    std::uint32_t shownFrame = 0;
    std::uint32_t frameInPass = 0;
    const Timeline* timeline = nullptr;
    int speedLog2 = 0;            // the clock's speed
    ViewSource* views = nullptr;  // the demo's views of the frame; null until it attaches them
    std::uint32_t mutedVoices = 0;
};

// Where the picture goes and the host's events come from.
class Screen {
public:
    virtual ~Screen() = default;
    // The graphics mode was set (true) or the start-up text mode again (false). A screen that
    // is gone already tells `input` it was closed.
    virtual void displayChanged(bool isOn, HostInput& input) = 0;
    // Takes the host's events into `input`, and shows view.video's frame when a refresh of
    // the screen is due and the display is on. The machine calls it at every poll and as it waits.
    virtual void service(HostInput& input, const ScreenView& view) = 0;
    // Lets the host run for up to `ns` while the machine waits, waking for the next refresh.
    virtual void wait(const ScreenView& view, std::int64_t ns) = 0;
    // DOS text: true when the screen shows it itself; otherwise it goes to the terminal.
    virtual bool showText(std::string_view utf8) {
        static_cast<void>(utf8);
        return false;
    }
};

// The sound card's way out.
class AudioPath {
public:
    virtual ~AudioPath() = default;
    // Starts playing `card`'s output; false: no audio device, the card counts as not present.
    [[nodiscard]] virtual bool open(AudioSource& card) = 0;
    virtual void close() = 0;
    // The main program's card lock: no output is made while it is held.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Machine time has moved on to `nowNs` (main thread): a path that makes the card's output
    // on this thread makes what fell due.
    virtual void timePassed(std::int64_t nowNs) { static_cast<void>(nowNs); }
    // The card's sample clock as the device has played it, brought up to now, where the
    // device has a clock of its own. Shown frames are paced by it, so that the picture
    // follows the music that is heard.
    virtual std::optional<std::int64_t> deviceClockNs() { return std::nullopt; }
    // While paused the card neither mixes nor times.
    virtual void setPaused(bool isPaused) { static_cast<void>(isPaused); }
    // While muted the card's output is made as time moves, as ever, and goes nowhere: the
    // frames on the way to a seek's target.
    virtual void setMuted(bool isMuted) { static_cast<void>(isMuted); }
    // The stereo frames of the card's output made on the main thread so far, and that count
    // put back with a snapshot; a path whose device pulls the output keeps none.
    virtual std::int64_t framesMade() const { return 0; }
    virtual void setFramesMade(std::int64_t frames) { static_cast<void>(frames); }
};

// Where outputs report: a failed write is said once for its file and ends the run as a key
// would.
class OutputReports {
public:
    virtual void reportWriteFailure(const std::string& path, const std::string& reason) = 0;
    // The console's cursor to a fresh line, for a progress line below the demo's messages.
    virtual void startFreshConsoleLine() = 0;

protected:
    ~OutputReports() = default;
};

// What a run writes or tells besides the screen (the frame capture, the sound file, the
// video, the page's read-out): the machine feeds every sink each event in the order added.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // false when the sink could not be set up before the run (it has said why).
    virtual bool isReady() const { return true; }
    virtual void displayChanged(bool isOn, std::int64_t nowNs) {
        static_cast<void>(isOn);
        static_cast<void>(nowNs);
    }
    // The demo's timeline and the pacing it gives, told once before the display is set up.
    virtual void timelineKnown(const FramePacing& pacing, const Timeline& timeline) {
        static_cast<void>(pacing);
        static_cast<void>(timeline);
    }
    virtual void passStarting(std::uint32_t pass, std::uint32_t framesShown) {
        static_cast<void>(pass);
        static_cast<void>(framesShown);
    }
    // Machine time has moved on; `video` is null until the display is set up.
    virtual void timePassed(std::int64_t nowNs, const VideoSource* video) {
        static_cast<void>(nowNs);
        static_cast<void>(video);
    }
    // The demo's views of the frame on screen, for the rest of the run.
    virtual void viewsAttached(ViewSource& views) { static_cast<void>(views); }
    // Page `number` (from 1) was handed over at `nowNs`; it is shown until the next one.
    virtual void frameShown(std::uint32_t number, std::int64_t nowNs, const ShownFrame& frame) {
        static_cast<void>(number);
        static_cast<void>(nowNs);
        static_cast<void>(frame);
    }
    // Whether the sink takes each voice's share of the card's output (stemMade).
    virtual bool takesStems() const { return false; }
    // Voice `voice`'s share of the chunk of the card's output just made on the main thread.
    virtual void stemMade(int voice, std::span<const std::int16_t> interleavedStereo) {
        static_cast<void>(voice);
        static_cast<void>(interleavedStereo);
    }
    // The card's output made on the main thread, without gaps: from sample 0 on, or from the
    // sample at which --from's frame is shown. A seek back starts it again at its frame's.
    virtual void soundMade(std::span<const std::int16_t> interleavedStereo) {
        static_cast<void>(interleavedStereo);
    }
    // A recording of the sound takes silence while the card plays nothing.
    virtual bool recordsSilence() const { return false; }
    // The sink has stopped after a failure it has reported itself: the machine ends the run
    // with a key, once.
    virtual bool hasFailed() const { return false; }
    // After the run: false when what it wrote is not whole (it has said why).
    virtual bool finish() { return true; }
    virtual void runEnded(const RunSummary& summary) { static_cast<void>(summary); }
};

}  // namespace platform
