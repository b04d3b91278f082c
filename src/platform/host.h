// What both back ends share: the host command line, the DOS and BIOS stand-ins that do not depend
// on a window (environment, command tail, console, files, keyboard ring, depth buffer, card trace).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_feed.h"
#include "platform/card_trace_file.h"
#include "platform/pacing.h"
#include "platform/platform.h"

namespace platform {

// Which shown frames are written as PNG: every frame, or a sorted list of closed ranges.
struct FrameSelection {
    bool all = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // first, last (inclusive)
    bool contains(std::uint32_t frame) const;
};

struct HostOptions {
    bool headless = false;
    bool realtime = false;
    bool fullscreen = false;
    bool noSound = false;
    bool failDepthBuffer = false;  // hidden test hook: the extended memory block cannot be had
    std::optional<int> fps;        // frames a second; none: pace a pass to the song, 0: unpaced
    int scale = 3;
    bool isScaleGiven = false;  // the window fits the display unless --scale was given
    int display = 0;            // the monitor the window opens on
    int volumePercent = 100;    // the card's output, scaled
    std::string audioDevice;    // an output device by name; empty: the system's default
    std::string directory;      // the emulated current directory for DOS file opens
    std::optional<std::uint32_t> stopAfter;
    std::string captureDirectory;
    FrameSelection captureFrames;
    std::string recordAudio;
    std::string recordVideo;  // .mp4 or .mkv; implies headless and virtual time
    std::string traceCard;
    std::string memoryLog;         // hidden soak hook: the resident size at the end of every pass
    int encoderStallSeconds = 30;  // hidden test hook: how long an encoder may make no progress
    std::vector<std::string> programArguments;  // everything that is not a host option
};

struct ParsedCommandLine {
    std::optional<int> exitStatus;  // set when the program must end now (help, version, error)
    HostOptions options;
};

// Splits argv into host options (starting with "--") and the program's own arguments, and
// validates the options. Help and version go to `out`, errors with the usage to `err`.
ParsedCommandLine parseHostOptions(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err);

// The folder holding the running executable, from /proc/self/exe; "." when unknown.
std::string executableDirectory();

// Where the bank files are looked up by default: beside the executable (a build folder), else
// in the data folder of an installed copy (share/starwake beside its bin/), else beside the
// executable again, where the missing banks are then reported.
std::string defaultBankDirectory();

// The card's output at `percent` of its level (0 to 100), rounded towards zero.
void scaleVolume(std::span<std::int16_t> samples, int percent);

// The largest whole scale of 320x240 whose window, with `borderWidth` and `borderHeight` of
// decorations, fits `width` x `height`; at least 1.
int fittingScale(int width, int height, int borderWidth, int borderHeight);

// Code page 437 to UTF-8 for the console, one byte at a time.
std::string_view cp437ToUtf8(std::uint8_t byte);
// A text for DOS print as UTF-8: the bytes up to the first '$', CR LF as one line end ('\n'),
// a zero byte as a blank, the bell left out.
std::string dosTextToUtf8(std::span<const std::uint8_t> text);

// A file name or value from the command line as a message shows it: in single quotes, with
// control characters, quotes and bytes that are not UTF-8 spelled out, and shortened in the
// middle when long.
std::string quote(std::string_view text);
// A message line that may hold command-line text (a library's error): control characters
// spelled out and the line cut after a few hundred bytes.
std::string sanitizeLine(std::string_view line);

// The BIOS keyboard buffer: a ring of 16 slots that holds at most 15 keys, as the PC's did.
struct KeyRing {
    static constexpr int Slots = 16;
    std::uint16_t keys[Slots] = {};
    int head = 0;
    int tail = 0;
    bool isEmpty() const { return head == tail; }
    // false when the ring is full: the key is dropped (the PC beeped).
    bool push(std::uint16_t key);
    void discard() { tail = head; }
};

// The key that every way out of the demo puts in the buffer (a signal, a closed window,
// --stop-after): the scan code and character of Esc.
constexpr std::uint16_t EscKey = 0x011B;

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null, so
// that no file opened later takes their place and receives console text. Call it first.
void openMissingStandardStreams();
// SIGPIPE and SIGXFSZ are ignored, so that a console that has gone away or a file that hits
// the size limit comes back as a failed write instead of ending the program before its files
// are finished.
void ignoreWriteSignals();

// SIGINT, SIGTERM and SIGHUP put a key in the buffer so the end screen is printed. The handler
// only sets a flag; the back ends turn it into a key when they next poll.
void installSignalKeys();
bool takeSignalKey();
// Whether one of those signals has arrived at any time in this run; the recorder then gives
// its child processes only a short time more.
bool hasStopSignalArrived();

// The services both back ends implement the same way. Back ends add the clock, the display
// and the audio path.
class HostPlatform : public Platform {
public:
    explicit HostPlatform(const HostOptions& options);
    ~HostPlatform() override;

    void discardKeys() override;
    std::span<const char> environmentBlock() override;
    std::span<const std::uint8_t> commandTail() override;
    void printText(std::span<const std::uint8_t> text) override;
    FileHandle openFile(std::string_view name) override;
    long readFile(FileHandle file, std::span<std::uint8_t> into) override;
    void closeFile(FileHandle file) override;
    std::uint8_t videoMode() override { return videoMode_; }
    // The one place that knows the mode numbers: back ends hear of the display going on and off.
    void setVideoMode(std::uint8_t mode) final;
    void attachVideo(const VideoSource& source) final { video_ = &source; }
    // Keeps the timeline and the pacing it gives.
    void setTimeline(const Timeline& timeline) override;
    // Pass 1's frames are paced from the pacing clock's reading now; pass K's from pass 1's
    // origin plus K - 1 passes, however late the pass really started, so lateness never adds up.
    void passStarting(std::uint32_t pass) override;
    std::span<std::uint16_t> allocateDepthBuffer(std::size_t entries) override;
    bool isTracingCard() const override { return trace_.isOpen(); }
    // From the main program the line is written at once; from the audio path it is queued for
    // the main program's next poll.
    void traceCard(std::string_view line) override;
    void reportAverage(std::uint32_t frames, std::uint32_t elapsedTicks) override;

    // false when a file named on the command line (the trace) could not be created.
    bool isReady() const { return ready_; }
    // A write or the close of an output file failed: one line on stderr naming the file and
    // the reason (once for each file), and a key in the buffer, so the demo ends as a key
    // would end it. Main thread only.
    void reportWriteFailure(const std::string& path, const std::string& reason);
    bool hasWriteFailed() const { return !failedOutputs_.empty(); }
    // Closes the trace, reporting a failed write or close. Called once, after the run; false
    // when any output has failed.
    bool closeOutputs();
    std::uint32_t framesShown() const { return framesShown_; }
    // The run's figures: the demo's reported frames and ticks (without a report, the frames
    // shown and no ticks) and the rate over the span the demo measured, from its start tick's
    // read to its end tick's, to the nanosecond. The demo's own figure counts whole BIOS
    // ticks, far too coarse for an unpaced run.
    struct Summary {
        std::uint32_t frames = 0;
        std::uint32_t ticks = 0;
        double fps = 0;
    };
    Summary summary() const;
    // The summary line on stderr, `frames=N ticks=T fps=X.Y`.
    void printSummary() const;

protected:
    enum class DisplayState { Off, On };
    // The graphics mode was set (On) or the text mode again (Off).
    virtual void displayChanged(DisplayState state) = 0;
    bool isDisplayOn() const { return videoMode_ == GraphicsMode; }
    // The display's picture; null until the display is set up.
    const VideoSource* video() const { return video_; }
    const Timeline& timeline() const { return timeline_; }
    // --fps, else the timeline's pass at its nominal length; unpaced until a timeline is told.
    const FramePacing& pacing() const { return pacing_; }
    // The clock shown frames are paced by, in nanoseconds: the card's sample clock while the
    // card's output runs, else the machine's own clock. It stands still while the machine does.
    virtual std::int64_t pacingClockNs() = 0;
    // Back ends call it after countShownFrame: when the frame just counted is due to end on the
    // pacing clock, or nothing when frames are unpaced. Without a pass started, the first
    // shown frame starts the schedule.
    std::optional<std::int64_t> shownFrameEndNs();

    // Takes a signal key into the ring and reports a failed trace write; back ends call it
    // from every poll.
    void collectHostEvents();
    void putKey(std::uint16_t key) { keys_.push(key); }
    // The back end's clock at every BIOS tick read, in nanoseconds since start: the summary's
    // span runs between two of these reads.
    void noteTickRead(std::int64_t ns) { lastTickReadNs_ = ns; }
    // Back ends call it as each page is shown; returns the count with this frame. The demo
    // reads its start tick just before the first frame, so that read starts the span.
    std::uint32_t countShownFrame();
    // --stop-after: a key arrives once that many frames have been shown. Back ends call it after
    // every shown frame; the constructor calls it for 0, a key waiting from the start.
    void deliverStopKey(std::uint32_t framesShown);
    bool hasKeyInRing() const { return !keys_.isEmpty(); }
    // Where the console cursor is: the mode set moves the next text to a fresh line.
    void startFreshConsoleLine();
    // Back ends call it from every poll: the audio path's trace lines go into the file.
    void flushCardTrace() { trace_.flush(); }
    // While the machine stands still the trace on disk is complete, for whoever reads it.
    void flushCardTraceToDisk() { trace_.flushToDisk(); }
    // The headless back end renders the card's output on the main thread, through this, so
    // that the trace lines made meanwhile count as the audio path's.
    void renderCardAudio(AudioSource& source, std::span<std::int16_t> interleavedStereo);
    // A feed's frames up to `frames`, made through renderCardAudio at the host's volume; each
    // chunk goes to `take`.
    template <typename Take>
    void renderFeed(AudioFeed& feed, std::int64_t frames, Take&& take) {
        feed.renderUpTo(
            frames,
            [this](AudioSource& source, std::span<std::int16_t> chunk) {
                renderCardAudio(source, chunk);
                scaleVolume(chunk, options_.volumePercent);
            },
            take);
    }

    const HostOptions options_;
    bool ready_ = true;

private:
    std::uint8_t videoMode_ = TextMode;
    const VideoSource* video_ = nullptr;
    Timeline timeline_;
    FramePacing pacing_;
    bool hasPacingOrigin_ = false;
    std::int64_t pacingOriginNs_ = 0;     // on pacingClockNs, where pass 1 started
    std::uint64_t framesBeforePass_ = 0;  // the frames of the passes before this one
    std::uint64_t framesInPass_ = 0;      // frames shown in this pass
    std::uint32_t framesShown_ = 0;
    std::int64_t lastTickReadNs_ = 0;
    std::int64_t runStartNs_ = 0;  // when the tick count was read for the first frame
    std::int64_t runEndNs_ = 0;    // when it was read for the demo's report
    std::uint32_t reportedFrames_ = 0;
    std::uint32_t reportedTicks_ = 0;
    bool hasReport_ = false;
    KeyRing keys_;
    std::vector<char> environment_;
    std::vector<std::uint8_t> tail_;
    std::vector<std::FILE*> files_;
    std::unique_ptr<std::uint16_t[]> depth_;
    CardTraceFile trace_;
    // Trace lines made on another thread (SDL's audio thread), or while renderCardAudio runs,
    // are the audio path's. Only the main thread reads or writes isRenderingAudio_.
    const std::thread::id mainThread_ = std::this_thread::get_id();
    bool isRenderingAudio_ = false;
    bool traceReported_ = false;
    std::vector<std::string> failedOutputs_;  // the files reported so far
    bool consoleAtLineStart_ = true;
    // A DOS file that was not there: the host says where it looked once the demo has had its
    // say, at its next print.
    std::string missingFile_;
};

}  // namespace platform
