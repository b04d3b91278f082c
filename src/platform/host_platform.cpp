// The DOS and BIOS services that both back ends provide alike.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "platform/host.h"
#include "platform/output_files.h"

// Stands in for DOS towards the demo: environment block, command tail, file handles, console text,
// the depth buffer and frame timing. The constructor builds the environment and the tail once, and
// the getters hand out views of them. Signals, the stop-after count and failed writes all end a
// run the same way, by pushing EscKey into keys_, so the demo leaves by its normal exit. Frame
// timing rests on one origin that passStarting or the first shown frame sets. closeOutputs has to
// run for the card trace to be kept.
extern char** environ;

namespace platform {
namespace {

// What a DOS emulator sets for its programs when it emulates the card: port 220h, DMA 1 and 1,
// IRQ 5 and 5.
constexpr std::string_view DefaultCardSetting = "ULTRASND=220,1,1,5,5";
// DOS keeps 127 bytes for the tail, the closing CR included.
constexpr std::size_t MaxTailBytes = 126;

volatile std::sig_atomic_t SignalArrived = 0;   // taken as a key by the next poll
volatile std::sig_atomic_t StopSignalSeen = 0;  // stays set for the rest of the run

// Two flags, because takeSignalKey clears the first while hasStopSignalArrived still needs the
// answer later. Storing to a sig_atomic_t is among the few things a signal handler may do.
void onSignal(int) {
    SignalArrived = 1;
    StopSignalSeen = 1;
}

// Opens a regular file for reading. DOS cannot open a folder, and a named pipe or a device
// would block the open or never end, so anything but a plain file fails the open here.
std::FILE* openRegularFile(const std::string& path) {
    // O_NONBLOCK lets the open of a named pipe return at once, so the type check below is reached.
    // O_CLOEXEC keeps the descriptor out of programs the process starts.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat info {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // that is read.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure it is still
    // ours to close.
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

bool isCardSetting(std::string_view entry) {
    // The 9 counts the equals sign, so a variable whose name merely begins with ULTRASND does not
    // match. The size test comes first because strncasecmp knows nothing of the view's end.
    return entry.size() >= 9 && strncasecmp(entry.data(), "ULTRASND=", 9) == 0;
}

}  // namespace

bool KeyRing::push(std::uint16_t key) {
    const int after = (tail + 1) % Slots;
    // One slot stays empty, since head equal to tail already means an empty ring. With head 0 and
    // tail 15, the next tail would be 0, so the 16th key is refused.
    if (after == head) {
        return false;
    }
    keys[tail] = key;
    tail = after;
    return true;
}

void scaleVolume(std::span<std::int16_t> samples, int percent) {
    if (percent >= 100) {
        return;
    }
    for (std::int16_t& sample : samples) {
        // The product is computed as int, so it cannot overflow 16 bits before the division, which
        // rounds towards zero: -101 at 50 percent gives -50.
        sample = static_cast<std::int16_t>(sample * percent / 100);
    }
}

int fittingScale(int width, int height, int borderWidth, int borderHeight) {
    // Whole multiples only: each division rounds down and the tighter direction wins, so quotients
    // of 5 and 4 give 4. A display too small for even one multiple still gets 1.
    const int scale =
        std::min((width - borderWidth) / ScreenWidth, (height - borderHeight) / ScreenHeight);
    return std::max(1, scale);
}

void openMissingStandardStreams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // Only EBADF means the descriptor is closed; after any other error it is left alone.
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is taken, and every one below this is open by now.
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void installSignalKeys() {
    // The empty braces leave sa_flags at zero: the handler stays installed after the first signal,
    // and a blocking system call may return early with EINTR.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Closing the terminal is one more way of asking the demo to stop.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

bool hasStopSignalArrived() {
    return StopSignalSeen != 0;
}

bool takeSignalKey() {
    if (SignalArrived == 0) {
        return false;
    }
    // Several signals between two polls merge into one key.
    SignalArrived = 0;
    return true;
}

HostPlatform::HostPlatform(const HostOptions& options)
    : options_(options), pacing_(pacingFor(options.fps, timeline_)) {
    bool hasCardSetting = false;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (isCardSetting(text)) {
            // With sound off, the user's own card setting is left out and the default below is not
            // added either, so the demo finds no card variable at all.
            if (options_.noSound) {
                continue;
            }
            hasCardSetting = true;
        }
        environment_.insert(environment_.end(), text.begin(), text.end());
        environment_.push_back('\0');
    }
    if (!options_.noSound && !hasCardSetting) {
        environment_.insert(environment_.end(), DefaultCardSetting.begin(),
                            DefaultCardSetting.end());
        environment_.push_back('\0');
    }
    // A DOS environment block is a run of zero-terminated strings closed by one more zero byte.
    environment_.push_back('\0');

    for (const std::string& argument : options_.programArguments) {
        // Each argument gets a leading space, as DOS passes the tail: a and b become " a b" and
        // then the CR.
        tail_.push_back(' ');
        tail_.insert(tail_.end(), argument.begin(), argument.end());
    }
    // Cut before the CR is added, so that even an overlong tail keeps its terminator.
    if (tail_.size() > MaxTailBytes) {
        tail_.resize(MaxTailBytes);
    }
    tail_.push_back('\r');

    if (!options_.traceCard.empty()) {
        if (!trace_.open(options_.traceCard)) {
            std::fprintf(stderr, "starwake: cannot create %s: %s\n",
                         quote(options_.traceCard).c_str(), trace_.failure().c_str());
            // The constructor still completes; the failure is carried only by ready_.
            ready_ = false;
        }
    }
    // A stop-after count of 0 matches here, so Esc is waiting before the first frame.
    deliverStopKey(0);
}

HostPlatform::~HostPlatform() {
    for (std::FILE* file : files_) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    // A trace not closed by closeOutputs belongs to a run that never got going: it goes, and
    // an earlier file of its name stays as it was.
}

void HostPlatform::collectHostEvents() {
    if (takeSignalKey()) {
        keys_.push(EscKey);
    }
    // traceReported_ keeps the poll from reporting the same failure again each time round.
    if (trace_.hasFailed() && !traceReported_) {
        traceReported_ = true;
        reportWriteFailure(options_.traceCard, trace_.failure());
    }
}

void HostPlatform::reportWriteFailure(const std::string& path, const std::string& reason) {
    // One message and one Esc for each path, however many writes to it fail.
    if (std::find(failedOutputs_.begin(), failedOutputs_.end(), path) != failedOutputs_.end()) {
        return;
    }
    failedOutputs_.push_back(path);
    std::fprintf(stderr, "starwake: cannot write %s: %s\n", quote(path).c_str(), reason.c_str());
    keys_.push(EscKey);
}

bool HostPlatform::closeOutputs() {
    // The back ends have stopped their audio path by now: the trace's last lines are in.
    const bool traced = trace_.close();
    // Polled once more after the close, so that a failure the trace shows only then is still
    // reported and counted in the result.
    collectHostEvents();
    return traced && !hasWriteFailed();
}

void HostPlatform::deliverStopKey(std::uint32_t framesShown) {
    // Tests for equality, so the key is pushed at that exact count and not again on later frames.
    if (options_.stopAfter && *options_.stopAfter == framesShown) {
        keys_.push(EscKey);
    }
}

void HostPlatform::setVideoMode(std::uint8_t mode) {
    videoMode_ = mode;
    displayChanged(mode == GraphicsMode ? DisplayState::On : DisplayState::Off);
    if (mode != GraphicsMode) {
        startFreshConsoleLine();
    }
}

void HostPlatform::setTimeline(const Timeline& timeline) {
    timeline_ = timeline;
    pacing_ = pacingFor(options_.fps, timeline_);
}

void HostPlatform::passStarting(std::uint32_t pass) {
    if (pass <= 1 || !hasPacingOrigin_) {
        pacingOriginNs_ = pacingClockNs();
        hasPacingOrigin_ = true;
        framesBeforePass_ = 0;
    } else {
        // Derived from the pass number, not from the frames really shown, so a pass that ran short
        // or long does not shift the next one. With 1000 frames a pass, pass 3 starts after 2000.
        framesBeforePass_ = std::uint64_t{pass - 1} * timeline_.passFrames;
    }
    framesInPass_ = 0;
}

std::optional<std::int64_t> HostPlatform::shownFrameEndNs() {
    if (!hasPacingOrigin_) {
        pacingOriginNs_ = pacingClockNs();
        hasPacingOrigin_ = true;
    }
    // Counted before the pacing test, so the first frame of a pass is number 1 and its end lies
    // one frame after the pass began.
    ++framesInPass_;
    if (!pacing_.isPaced()) {
        return std::nullopt;
    }
    return pacing_.frameEnd(pacingOriginNs_, framesBeforePass_ + framesInPass_);
}

void HostPlatform::discardKeys() {
    keys_.discard();
}

std::span<const char> HostPlatform::environmentBlock() {
    return environment_;
}

std::span<const std::uint8_t> HostPlatform::commandTail() {
    return tail_;
}

void HostPlatform::printText(std::span<const std::uint8_t> text) {
    const std::string out = dosTextToUtf8(text);
    if (!out.empty()) {
        // Remembers whether the cursor is left in mid-line, so that a later message can start on a
        // line of its own.
        consoleAtLineStart_ = out.back() == '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    // The hint waits from openFile until the demo next prints, so it follows the demo's own text.
    // It is cleared afterwards and appears once.
    if (!missingFile_.empty()) {
        startFreshConsoleLine();
        std::fprintf(stderr,
                     "starwake: there is no %s in %s; --dir DIR names the folder that holds "
                     "the bank files\n",
                     missingFile_.c_str(), options_.directory.c_str());
        missingFile_.clear();
    }
}

void HostPlatform::startFreshConsoleLine() {
    if (!consoleAtLineStart_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        consoleAtLineStart_ = true;
    }
}

FileHandle HostPlatform::openFile(std::string_view name) {
    const std::string wanted(name);
    std::string path = options_.directory + "/" + wanted;
    std::FILE* file = openRegularFile(path);
    if (file == nullptr) {
        // DOS names are case-blind: BANK0.GUS finds bank0.gus.
        if (DIR* dir = opendir(options_.directory.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                if (strcasecmp(entry->d_name, wanted.c_str()) == 0) {
                    // path now names the entry found, so if that is a folder or unreadable, the
                    // stat below succeeds and the file is not reported as missing.
                    path = options_.directory + "/" + entry->d_name;
                    file = openRegularFile(path);
                    break;
                }
            }
            closedir(dir);
        }
    }
    if (file == nullptr) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            missingFile_ = wanted;
        }
        return -1;
    }
    // A closed handle's slot is used again before the table grows, and open handles keep their
    // index.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i] == nullptr) {
            files_[i] = file;
            return static_cast<FileHandle>(i);
        }
    }
    files_.push_back(file);
    return static_cast<FileHandle>(files_.size() - 1);
}

long HostPlatform::readFile(FileHandle file, std::span<std::uint8_t> into) {
    if (file < 0 || static_cast<std::size_t>(file) >= files_.size() || files_[file] == nullptr) {
        return -1;
    }
    const std::size_t got = std::fread(into.data(), 1, into.size(), files_[file]);
    // A short count alone is the end of the file; only a stream error turns it into -1, and the
    // bytes already read are then not reported.
    if (got < into.size() && std::ferror(files_[file])) {
        return -1;
    }
    return static_cast<long>(got);
}

void HostPlatform::closeFile(FileHandle file) {
    if (file >= 0 && static_cast<std::size_t>(file) < files_.size() && files_[file] != nullptr) {
        std::fclose(files_[file]);
        files_[file] = nullptr;
    }
}

std::span<std::uint16_t> HostPlatform::allocateDepthBuffer(std::size_t entries) {
    // One buffer for each platform object: a second request gets an empty span, just like a failed
    // allocation. The entries are not initialised, and depth_ keeps ownership.
    if (options_.failDepthBuffer || depth_) {
        return {};
    }
    depth_.reset(new (std::nothrow) std::uint16_t[entries]);
    if (!depth_) {
        return {};
    }
    return {depth_.get(), entries};
}

void HostPlatform::traceCard(std::string_view line) {
    // The thread is compared first: SDL's audio thread must not read isRenderingAudio_.
    if (std::this_thread::get_id() != mainThread_ || isRenderingAudio_) {
        trace_.queueLine(line);
    } else {
        trace_.writeLine(line);
    }
}

void HostPlatform::renderCardAudio(AudioSource& source, std::span<std::int16_t> interleavedStereo) {
    // While this is set, traceCard queues the lines that the source traces from this thread
    // instead of writing them directly.
    isRenderingAudio_ = true;
    source.renderAudio(interleavedStereo);
    isRenderingAudio_ = false;
}

std::uint32_t HostPlatform::countShownFrame() {
    if (framesShown_ == 0) {
        // The run is timed from the last tick read before the first shown frame, so setup time
        // stays out of the average.
        runStartNs_ = lastTickReadNs_;
    }
    return ++framesShown_;
}

void HostPlatform::reportAverage(std::uint32_t frames, std::uint32_t elapsedTicks) {
    // The demo reports right after reading its end tick.
    runEndNs_ = lastTickReadNs_;
    reportedFrames_ = frames;
    reportedTicks_ = elapsedTicks;
    hasReport_ = true;
}

HostPlatform::Summary HostPlatform::summary() const {
    // Without a report there is no end time: the frame count is the platform's own, and ticks and
    // fps stay 0. With one, 600 frames in 10 seconds give 60.0.
    const std::int64_t elapsedNs = hasReport_ ? runEndNs_ - runStartNs_ : 0;
    Summary figures;
    figures.frames = hasReport_ ? reportedFrames_ : framesShown_;
    figures.ticks = hasReport_ ? reportedTicks_ : 0;
    figures.fps = elapsedNs <= 0 ? 0.0
                                 : static_cast<double>(figures.frames) * NsPerSecond /
                                       static_cast<double>(elapsedNs);
    return figures;
}

void HostPlatform::printSummary() const {
    const Summary figures = summary();
    std::fprintf(stderr, "frames=%u ticks=%u fps=%.1f\n", figures.frames, figures.ticks,
                 figures.fps);
}

}  // namespace platform
