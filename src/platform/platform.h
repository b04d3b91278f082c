// The operations the demo's logic takes from the old PC (BIOS, DOS, the extender, the display
// refresh and the sound card's audio output), as one interface. The emulated PC implements it
// once for every back end (emulated_pc.h); the tests have their own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/state_source.h"
#include "platform/video.h"

namespace platform {

class ViewSource;
struct VoiceTaps;

constexpr std::int64_t NsPerSecond = 1'000'000'000;
// The PC timer behind the BIOS tick: 1193182 Hz divided by 65536, about 18.2 ticks a second.
constexpr std::int64_t PitHz = 1'193'182;
constexpr std::int64_t PitDivisor = 65'536;

// The BIOS video modes the demo sets: the 320x240 graphics mode starts from mode 13h, and DOS
// programs start in the 80x25 colour text mode.
constexpr std::uint8_t GraphicsMode = 0x13;
constexpr std::uint8_t TextMode = 0x03;

enum class RunEnd {
    AtKey,           // the passes loop until a key
    AfterFirstPass,  // the run ends by itself after the first pass (and afterPassNs)
};

// A moment of the pass worth a mark on a viewer's timeline: where the scene or the song turns.
struct TimelineMark {
    enum class Kind : std::uint8_t {
        CameraMove,     // the camera's drift or roll changes
        TargetLeaves,   // the camera stops following the ship
        TargetReturns,  // and follows it again
        SecondShip,     // the second model takes over
        ShipTurn,       // the second ship starts a turn
        SongSection,    // a section of the song begins; `label` names it
    };
    std::uint32_t frame = 0;  // frame of the pass, 1 for its first
    Kind kind = Kind::CameraMove;
    std::string_view label;
};

// What the demo's timeline means for the back ends: the demo tells it once, before it sets up
// the display, and the back ends keep no rule of the demo's own. Times are nominal: the music
// is what they are measured by, and a slower or faster machine draws at its own pace.
struct Timeline {
    std::uint32_t passFrames = 0;   // frames one pass shows
    std::int64_t passNs = 0;        // how long a pass is meant to last, beside the music
    std::int64_t titleHoldsNs = 0;  // expected time from the display's set-up to the first pass
    RunEnd end = RunEnd::AtKey;
    std::int64_t afterPassNs = 0;  // RunEnd::AfterFirstPass: how long frames go on after it
    // For a viewer's read-out of where the pass is: the song's bars, which start with the
    // pass, and the moments of the pass, frames rising. The marks live for the whole run.
    std::uint32_t framesPerBar = 0;  // 0: no song to count bars of
    std::uint32_t beatsPerBar = 0;
    std::uint32_t firstBar = 0;  // the song's own number of the bar the pass starts with
    std::span<const TimelineMark> marks;
};

// The sound card's output. The back end calls renderAudio from its audio thread (SDL) or from
// the main thread as virtual time advances (headless). It must fill every frame it is given.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void renderAudio(std::span<std::int16_t> interleavedStereo) = 0;
    // The same output with the host's taps on the card's voices (views.h): voices left out
    // of what is heard, and each voice's own share kept apart. The card's state and timing are
    // those of the plain output. A source without voices ignores the taps.
    virtual void renderAudio(std::span<std::int16_t> interleavedStereo, const VoiceTaps& taps) {
        static_cast<void>(taps);
        renderAudio(interleavedStereo);
    }
};

// A file opened through the DOS stand-in; -1 means none.
using FileHandle = int;

class Platform {
public:
    virtual ~Platform() = default;

    // BIOS: the timer tick count, 1193182 / 65536 ticks a second since start. A read is a poll:
    // with the virtual clock it lets emulated time move on.
    virtual std::uint32_t biosTicks() = 0;
    // BIOS keyboard buffer: true while a key waits (also a poll). Bare modifier keys never land
    // here; closing the window, SIGINT and SIGTERM put a key in.
    virtual bool isKeyWaiting() = 0;
    virtual void discardKeys() = 0;

    // DOS: the environment block (zero-terminated strings closed by an empty string) and the
    // command tail (the bytes from offset 0x81 of the program prefix: one blank, then the
    // program's own arguments joined by single blanks).
    virtual std::span<const char> environmentBlock() = 0;
    virtual std::span<const std::uint8_t> commandTail() = 0;
    // DOS print: code page 437 bytes up to (not including) the first '$'; a zero byte shows as
    // a blank and CR LF ends a line.
    virtual void printText(std::span<const std::uint8_t> text) = 0;

    // DOS files, looked up in the emulated current directory. Opened for reading only, and
    // only plain files open: a folder, a named pipe or a device fails the open.
    virtual FileHandle openFile(std::string_view name) = 0;
    // Bytes read (0 at the end), or -1 when the read fails.
    virtual long readFile(FileHandle file, std::span<std::uint8_t> into) = 0;
    virtual void closeFile(FileHandle file) = 0;

    // Video BIOS: the current mode; setting GraphicsMode opens the window (or the headless
    // screen), setting the start-up mode again closes it.
    virtual std::uint8_t videoMode() = 0;
    virtual void setVideoMode(std::uint8_t mode) = 0;
    // What the display shows, asked for whenever the back end shows the screen (at every
    // refresh, also while no page is handed over). `source` lives for the rest of the run.
    virtual void attachVideo(const VideoSource& source) = 0;
    // What the host can look at beside the frame: the renderer's views of the frame on screen
    // (views.h). `source` lives for the rest of the run.
    virtual void attachViews(ViewSource& source) { static_cast<void>(source); }
    // Called by the display every time a page is handed over, with that page as it is shown.
    // Headless: captures the frame if asked, and the virtual clock moves one frame period on.
    virtual void pageShown(const ShownFrame& frame) = 0;

    // The demo's timeline, told once before the display is set up. Unless the host's --fps
    // says otherwise, shown frames are paced so that a pass lasts its nominal time.
    virtual void setTimeline(const Timeline& timeline) = 0;
    // Pass `pass` (1 for the first) is about to start: the next frame shown is its first.
    virtual void passStarting(std::uint32_t pass) = 0;
    // The demo's whole state, told once before its first frame: a machine that goes back or on
    // in time saves it as a page is shown and puts it back as a later page is shown, and the
    // frame loop then goes on from the saved frame. `state` lives for the rest of the run.
    virtual void attachState(StateSource& state) { static_cast<void>(state); }

    // The extender's extended memory block: the depth buffer. Empty when it cannot be had.
    virtual std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) = 0;

    // The sound card's audio path. false: no audio device, so the card counts as not present.
    [[nodiscard]] virtual bool openAudio(AudioSource& source) = 0;
    virtual void closeAudio() = 0;
    // Held by the main program around card accesses while the card's timer runs: the stand-in
    // for holding interrupts off. No audio is rendered while it is held.
    virtual void lockAudio() = 0;
    virtual void unlockAudio() = 0;
    // The --trace-card sink: one line per call, without its line end; ignored when tracing is off.
    virtual bool isTracingCard() const = 0;
    virtual void traceCard(std::string_view line) = 0;

    // The demo's own measurement, right after it reads the end tick: frames drawn and BIOS
    // ticks elapsed since the first pass began. The machine prints it as its summary line at
    // exit, with the same span timed to the nanosecond.
    virtual void reportAverage(std::uint32_t frames, std::uint32_t elapsedTicks) {
        static_cast<void>(frames);
        static_cast<void>(elapsedTicks);
    }
};

// Holds the audio lock for a scope.
class AudioLock {
public:
    explicit AudioLock(Platform& platform) : platform_(platform) { platform_.lockAudio(); }
    ~AudioLock() { platform_.unlockAudio(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

private:
    Platform& platform_;
};

}  // namespace platform
